#include "artwork.h"

#include <QDebug>
#include <QFont>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>

#include <cmath>

namespace artwork {

namespace {

// size is in logical pixels; a painter on the image draws in them too, at scale device pixels
// each.
QImage canvas(const QSize &size, int scale = 1)
{
    QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    // 100 dpi, stated outright: Qt 5 and 6 default to different values, and Qt 5 lets the value
    // shift the letter spacing of captions.
    image.setDotsPerMeterX(3937);
    image.setDotsPerMeterY(3937);
    return image;
}

void smooth(QPainter &painter)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
}

// Scales a path uniformly so that it fits box and centres it there.
QPainterPath fitted(const QPainterPath &path, const QRectF &box)
{
    const QRectF bounds = path.boundingRect();
    const qreal scale = qMin(box.width() / bounds.width(), box.height() / bounds.height());
    QTransform transform;
    transform.translate(box.center().x(), box.center().y());
    transform.scale(scale, scale);
    transform.translate(-bounds.center().x(), -bounds.center().y());
    return transform.map(path);
}

QPainterPath stroked(const QPainterPath &path, qreal width, Qt::PenCapStyle cap)
{
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(cap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return stroker.createStroke(path);
}

// Fountain-pen nib pointing down, in a 100-unit box: collar, body, breather hole and slit.
// pixels is the height it will be drawn at: the slit never gets thinner than about a pixel,
// and below 28 pixels the hole would only blur, so it goes.
QPainterPath nibPath(qreal pixels)
{
    QPainterPath body;
    body.moveTo(50, 98);
    body.cubicTo(44, 88, 23, 71, 23, 55);
    body.cubicTo(23, 45, 29, 37, 35, 32);
    body.lineTo(65, 32);
    body.cubicTo(71, 37, 77, 45, 77, 55);
    body.cubicTo(77, 71, 56, 88, 50, 98);
    body.closeSubpath();
    QPainterPath collar;
    collar.addRoundedRect(QRectF(35, 11, 30, 15), 4, 4);

    const qreal unitsPerPixel = 87 / pixels;
    const qreal slitWidth = qMax(4.8, 1.1 * unitsPerPixel);
    QPainterPath cut;
    cut.addRect(QRectF(50 - slitWidth / 2, 58, slitWidth, 42));
    if (pixels >= 28) {
        QPainterPath hole;
        hole.addEllipse(QPointF(50, 58), 7, 7);
        cut = cut.united(hole);
    }
    return body.united(collar).subtracted(cut);
}

QFont captionFont()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(14);
    font.setBold(true);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

QFont linkFont()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

// Z003, the calligraphic face of Debian's fonts-urw-base35, when the machine has it; else an
// italic serif, which still reads as handwriting.
QFont scriptFont()
{
    QFont font(QStringLiteral("Z003"));
    font.setPixelSize(100);
    // Several foundries may offer it; the family reads "Z003 [urw]" then.
    if (QFontInfo(font).family().startsWith(font.family()))
        return font;
    qWarning() << QStringLiteral("Script face Z003 missing, using DejaVu Serif italic");
    font = QFont(QStringLiteral("DejaVu Serif"));
    font.setPixelSize(100);
    font.setItalic(true);
    font.setBold(true);
    return font;
}

// A rounded bar with 45-degree stripes. The stripes are anchored at x = 0 so that the fill
// lines up with the track under it.
QImage stripedBar(const QSize &size, const QColor &base, const QColor &stripe, int scale)
{
    const qreal h = size.height();
    const qreal period = 10;
    // The brush takes the texture's pixel ratio into account.
    QImage stripes(size * scale, QImage::Format_ARGB32_Premultiplied);
    stripes.setDevicePixelRatio(scale);
    stripes.fill(base);
    {
        QPainter painter(&stripes);
        smooth(painter);
        painter.setPen(Qt::NoPen);
        painter.setBrush(stripe);
        for (qreal x = -h; x < size.width() + h; x += period) {
            const QPointF band[] = {
                {x, h}, {x + period / 2, h}, {x + period / 2 + h, 0}, {x + h, 0}};
            painter.drawPolygon(band, 4);
        }
    }
    QImage image = canvas(size, scale);
    QPainter painter(&image);
    smooth(painter);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QBrush(stripes));
    painter.drawRoundedRect(QRectF(0, 0, size.width(), h), h / 2, h / 2);
    return image;
}

} // namespace

QColor green()
{
    return QColor(26, 196, 157);
}

QColor red()
{
    return QColor(231, 76, 60);
}

QColor orange()
{
    return QColor(242, 133, 29);
}

QColor darkGrey()
{
    return QColor(77, 77, 77);
}

QColor shade(const QColor &colour, qreal factor)
{
    return QColor(qRound(colour.red() * factor), qRound(colour.green() * factor),
                  qRound(colour.blue() * factor), colour.alpha());
}

QImage icon(const QSize &size)
{
    QImage image = canvas(size);
    QPainter painter(&image);
    smooth(painter);
    const qreal side = qMin(size.width(), size.height());
    const QRectF tile(0, 0, size.width(), size.height());
    painter.setPen(Qt::NoPen);
    painter.setBrush(green());
    painter.drawRoundedRect(tile, side * 0.22, side * 0.22);

    const qreal markHeight = side * (side >= 24 ? 0.72 : 0.84);
    const QRectF box(0, 0, markHeight, markHeight);
    painter.setBrush(Qt::white);
    painter.drawPath(fitted(nibPath(markHeight), box.translated(tile.center() - box.center())));
    return image;
}

QImage nib(const QSize &size, const QColor &colour)
{
    QImage image = canvas(size);
    QPainter painter(&image);
    smooth(painter);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    const QRectF box(1, 1, size.width() - 2, size.height() - 2);
    painter.drawPath(fitted(nibPath(box.height()), box));
    return image;
}

QImage wordmark(const QSize &size, const QColor &colour, int scale)
{
    QPainterPath text;
    text.addText(0, 0, scriptFont(), QStringLiteral("Pellmark"));
    QImage image = canvas(size, scale);
    QPainter painter(&image);
    smooth(painter);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    const qreal margin = size.height() * 0.06;
    painter.drawPath(fitted(
        text, QRectF(QPointF(margin, margin), QSizeF(size) - QSizeF(2 * margin, 2 * margin))));
    return image;
}

QImage pill(const QSize &size, const QColor &fill, const QString &caption, int scale)
{
    QImage image = canvas(size, scale);
    QPainter painter(&image);
    smooth(painter);
    const qreal h = size.height();
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(0, 0, size.width(), h), h / 2, h / 2);

    const QFont font = captionFont();
    const QFontMetricsF metrics(font);
    const qreal width = metrics.horizontalAdvance(caption) - font.letterSpacing();
    if (width > size.width() - h)
        qWarning()
            << QStringLiteral("Caption %1 crowds its %2 pixel pill").arg(caption).arg(size.width());
    painter.setFont(font);
    painter.setPen(Qt::white);
    // Centre the capitals, not the ascent box; whole pixels keep the hinted strokes sharp.
    const QPointF origin(std::round((size.width() - width) / 2),
                         std::round((h + metrics.capHeight()) / 2));
    painter.drawText(origin, caption);
    return image;
}

QImage link(const QSize &size, const QString &text, const QColor &colour, int scale)
{
    // Laid out in the smallest state's box, 171 x 14, from the same top-left corner.
    const QSizeF box(171, 14);
    QImage image = canvas(size, scale);
    QPainter painter(&image);
    smooth(painter);
    const QFont font = linkFont();
    const QFontMetricsF metrics(font);
    const qreal width = std::round(metrics.horizontalAdvance(text));
    const qreal x = std::round((box.width() - width) / 2);
    const qreal baseline = 11;
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(QPointF(x, baseline), text);
    painter.fillRect(QRectF(x, baseline + 1, width, 1), colour);
    return image;
}

QImage progressTrack(const QSize &size, int scale)
{
    return stripedBar(size, QColor(224, 224, 224), QColor(236, 236, 236), scale);
}

QImage progressFill(const QSize &size, int scale)
{
    return stripedBar(size, green(), QColor(67, 208, 176), scale);
}

QImage tick(const QSize &size, int scale)
{
    QImage image = canvas(size, scale);
    QPainter painter(&image);
    smooth(painter);
    painter.setPen(Qt::NoPen);
    painter.setBrush(green());
    painter.drawEllipse(QRectF(0, 0, size.width(), size.height()));

    painter.scale(size.width() / 100.0, size.height() / 100.0);
    QPainterPath check;
    check.moveTo(28, 52);
    check.lineTo(44, 67);
    check.lineTo(73, 36);
    painter.setBrush(Qt::white);
    painter.drawPath(stroked(check, 10, Qt::RoundCap));
    return image;
}

QImage noEntry(const QSize &size, int scale)
{
    const qreal weight = 13;
    QPainterPath ring;
    ring.addEllipse(QPointF(0, 0), 60, 60);
    QPainterPath inner;
    inner.addEllipse(QPointF(0, 0), 60 - weight / 2, 60 - weight / 2);
    QPainterPath bar;
    bar.moveTo(-50, -50);
    bar.lineTo(50, 50);
    QPainterPath sign = stroked(ring, weight, Qt::FlatCap)
                            .united(stroked(bar, weight, Qt::FlatCap).intersected(inner));

    QImage image = canvas(size, scale);
    QPainter painter(&image);
    smooth(painter);
    painter.setPen(Qt::NoPen);
    painter.setBrush(darkGrey());
    painter.drawPath(fitted(sign, QRectF(1, 1, size.width() - 2, size.height() - 2)));
    return image;
}

QImage magnifier(const QSize &size, int scale)
{
    QPainterPath lens;
    lens.addEllipse(QPointF(0, 0), 38, 38);
    QPainterPath handle;
    // Start far enough out that the round cap stays inside the ring instead of denting the lens.
    const qreal start = 42 * M_SQRT1_2;
    handle.moveTo(start, start);
    handle.lineTo(start + 38, start + 38);
    QPainterPath glass = stroked(lens, 12, Qt::FlatCap).united(stroked(handle, 17, Qt::RoundCap));

    QImage image = canvas(size, scale);
    QPainter painter(&image);
    smooth(painter);
    painter.setPen(Qt::NoPen);
    painter.setBrush(darkGrey());
    const QRectF box(1, 1, size.width() - 2, size.height() - 2);
    painter.drawPath(fitted(glass, box));
    return image;
}

} // namespace artwork
