#include "pagedescription.h"

#include "scenes/button.h"
#include "scenes/linktextitem.h"
#include "scenes/pixmap.h"

#include <QGraphicsScene>
#include <QSet>
#include <QTextBlock>
#include <QTextDocument>

namespace {
QString number(qreal value)
{
    return QString::number(value);
}

// The size and weight that the markup gives the whole text (" 18px bold"); nothing when it gives
// none, " mixed style" when parts differ.
QString describeStyle(const QGraphicsTextItem *text)
{
    QSet<QString> styles;
    for (QTextBlock block = text->document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            QStringList parts;
            if (format.hasProperty(QTextFormat::FontPixelSize))
                parts << QStringLiteral("%1px").arg(format.intProperty(QTextFormat::FontPixelSize));
            if (format.fontWeight() >= QFont::Bold)
                parts << QStringLiteral("bold");
            styles.insert(parts.join(QLatin1Char(' ')));
        }
    }
    if (styles.size() > 1)
        return QStringLiteral(" mixed style");
    if (styles.isEmpty() || styles.cbegin()->isEmpty())
        return QString();
    return QLatin1Char(' ') + *styles.cbegin();
}

QString describeText(const QGraphicsTextItem *text, const QString &kind)
{
    const qreal width = text->boundingRect().width();
    const QString where =
        text->x() == int(-(width * 0.5))
            ? QStringLiteral("centred at %1").arg(number(text->y()))
            : QStringLiteral("at %1,%2").arg(number(text->x()), number(text->y()));
    QString line = QStringLiteral("%1 \"%2\" %3 %4")
                       .arg(kind, text->toPlainText(), where, text->defaultTextColor().name()) +
                   describeStyle(text);
    if (text->textInteractionFlags() != Qt::NoTextInteraction)
        line += QStringLiteral(" flags %1").arg(int(text->textInteractionFlags()));
    // A page's line opens its links itself, to tell when nothing could.
    if (text->openExternalLinks() || dynamic_cast<const LinkTextItem *>(text))
        line += QStringLiteral(" external links");
    return line;
}

QString describe(const QGraphicsItem *item)
{
    if (const auto *button = dynamic_cast<const Button *>(item)) {
        return QStringLiteral("Button %1 at %2,%3")
            .arg(button->name, number(button->x()), number(button->y()));
    }
    if (const auto *picture = dynamic_cast<const Pixmap *>(item)) {
        // In logical pixels: a @2x picture reads as its 1x twin.
        const QSizeF size = Pixmap::logicalSize(picture->pixmap());
        return QStringLiteral("Pixmap %1x%2 at %3,%4")
            .arg(number(size.width()), number(size.height()), number(picture->x()),
                 number(picture->y()));
    }
    if (const auto *line = dynamic_cast<const LinkTextItem *>(item))
        return describeText(line, QStringLiteral("LinkTextItem"));
    if (const auto *text = dynamic_cast<const QGraphicsTextItem *>(item))
        return describeText(text, QStringLiteral("QGraphicsTextItem"));
    return QStringLiteral("other item");
}
} // namespace

QStringList describePage(const QGraphicsScene *page)
{
    QStringList lines;
    const QList<QGraphicsItem *> items = page->items(Qt::AscendingOrder);
    for (const QGraphicsItem *item : items)
        lines.append(describe(item) + (item->isVisible() ? QString() : QStringLiteral(" hidden")));
    return lines;
}
