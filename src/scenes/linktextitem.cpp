#include "scenes/linktextitem.h"

#include <QDebug>
#include <QDesktopServices>
#include <QStyleOptionGraphicsItem>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QUrl>

LinkTextItem::LinkTextItem(QGraphicsItem *parent)
    : QGraphicsTextItem(parent)
{
    // Qt selects a clicked link as the keyboard's with a dotted frame; the keyboard's own cue
    // comes from the page (Tab), so a click leaves the line as it was.
    connect(this, &QGraphicsTextItem::linkActivated, this, [this] {
        QTextCursor cursor = textCursor();
        cursor.clearSelection();
        setTextCursor(cursor);
    });
}

QStringList LinkTextItem::links() const
{
    QStringList addresses;
    const QList<Link> found = findLinks();
    for (const Link &link : found)
        addresses.append(link.address);
    return addresses;
}

QString LinkTextItem::linkText(int index) const
{
    const QList<Link> found = findLinks();
    if (index < 0 || index >= found.size())
        return QString();
    QTextCursor cursor(document());
    cursor.setPosition(found.at(index).start);
    cursor.setPosition(found.at(index).end, QTextCursor::KeepAnchor);
    return cursor.selectedText();
}

QRectF LinkTextItem::linkRect(int index) const
{
    const QList<Link> found = findLinks();
    if (index < 0 || index >= found.size())
        return QRectF();
    const Link &link = found.at(index);
    const QTextBlock block = document()->findBlock(link.start);
    const QTextLayout *layout = block.layout();
    const int from = link.start - block.position();
    const int to = link.end - block.position();
    const QTextLine line = layout ? layout->lineForTextPosition(from) : QTextLine();
    if (!line.isValid())
        return boundingRect();
    // A line of a page never wraps, so the link's words stand on one line.
    const qreal left = line.cursorToX(from);
    const qreal right = line.cursorToX(to);
    return QRectF(layout->position() + QPointF(left, line.y()),
                  QSizeF(right - left, line.height()));
}

void LinkTextItem::showLinkFocus(int index)
{
    const QList<Link> found = findLinks();
    QTextCursor cursor(document());
    if (index >= 0 && index < found.size()) {
        cursor.setPosition(found.at(index).start);
        cursor.setPosition(found.at(index).end, QTextCursor::KeepAnchor);
    }
    setTextCursor(cursor);
}

bool LinkTextItem::openLink(int index) const
{
    const QList<Link> found = findLinks();
    if (index < 0 || index >= found.size())
        return false;
    return openAddress(found.at(index).address);
}

bool LinkTextItem::openAddress(const QString &address)
{
    const QUrl url(address);
    qDebug() << QStringLiteral("Opening %1").arg(url.toDisplayString());
    if (url.isEmpty() || !QDesktopServices::openUrl(url)) {
        qWarning() << QStringLiteral("Unable to open %1: no program of the desktop opens it")
                          .arg(url.toDisplayString());
        return false;
    }
    return true;
}

void LinkTextItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget)
{
    QStyleOptionGraphicsItem unfocused(*option);
    unfocused.state &= ~QStyle::State_HasFocus;
    QGraphicsTextItem::paint(painter, &unfocused, widget);
}

QList<LinkTextItem::Link> LinkTextItem::findLinks() const
{
    QList<Link> found;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (!format.isAnchor() || format.anchorHref().isEmpty())
                continue;
            const int start = fragment.position();
            const int end = start + fragment.length();
            // One anchor may span several fragments when its words change style.
            if (!found.isEmpty() && found.last().end == start &&
                found.last().address == format.anchorHref())
                found.last().end = end;
            else
                found.append({start, end, format.anchorHref()});
        }
    }
    return found;
}
