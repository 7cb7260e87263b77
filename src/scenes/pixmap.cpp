#include "scenes/pixmap.h"

#include <QGuiApplication>
#include <QIcon>
#include <QTransform>

Pixmap::Pixmap(QObject *parent)
    : QObject(parent)
    , QGraphicsPixmapItem(nullptr)
{
    // A @2x picture on a screen at 150 % is scaled down; at 100 % and 200 % pictures are drawn
    // pixel for pixel at whole positions, where this changes nothing.
    setTransformationMode(Qt::SmoothTransformation);
}

QPixmap Pixmap::picture(const QString &path)
{
    // The highest ratio of all screens, as QIcon chooses; the reader takes the ratio of an
    // @2x file from its name.
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    return QPixmap(qt_findAtNxFile(path, ratio));
}

QSizeF Pixmap::logicalSize(const QPixmap &pixmap)
{
    return QSizeF(pixmap.size()) / pixmap.devicePixelRatio();
}

QPainterPath Pixmap::shape() const
{
    const QPixmap &shown = pixmap();
    const qreal ratio = shown.devicePixelRatio();
    if (ratio == 1.0)
        return QGraphicsPixmapItem::shape();
    if (shown.cacheKey() != scaledShapeKey || offset() != scaledShapeOffset) {
        // Qt's shape is the mask in device pixels, moved by the offset.
        QTransform toLogical;
        toLogical.translate(offset().x(), offset().y());
        toLogical.scale(1 / ratio, 1 / ratio);
        toLogical.translate(-offset().x(), -offset().y());
        scaledShape = toLogical.map(QGraphicsPixmapItem::shape());
        scaledShapeKey = shown.cacheKey();
        scaledShapeOffset = offset();
    }
    return scaledShape;
}
