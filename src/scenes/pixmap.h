#pragma once

#include <QGraphicsPixmapItem>
#include <QObject>
#include <QPainterPath>

// A picture item that Qt's property animation can drive by name (the page fade animates
// "opacity"). Transparent pixels are not part of the item: hit testing follows the image.
class Pixmap : public QObject, public QGraphicsPixmapItem
{
    Q_OBJECT
    Q_PROPERTY(QPointF pos READ pos WRITE setPos)
    Q_PROPERTY(qreal opacity READ opacity WRITE setOpacity)

public:
    explicit Pixmap(QObject *parent = nullptr);

    // The picture at path, or its NAME@2x twin on a screen scaled above 100 %: the twin has
    // twice the pixels and a device pixel ratio of 2, so it covers the same logical size.
    static QPixmap picture(const QString &path);
    // Logical pixels of a picture, whatever its pixel ratio.
    static QSizeF logicalSize(const QPixmap &pixmap);

    // The opaque pixels in logical pixels: Qt's own shape counts a high-resolution picture's
    // device pixels as logical ones.
    QPainterPath shape() const override;

private:
    mutable QPainterPath scaledShape;
    mutable qint64 scaledShapeKey = 0;
    mutable QPointF scaledShapeOffset;
};
