#pragma once

#include <QGraphicsPixmapItem>
#include <QObject>

// A picture item that Qt's property animation can drive by name (the page fade animates
// "opacity"). Transparent pixels are not part of the item: hit testing follows the image.
class Pixmap : public QObject, public QGraphicsPixmapItem
{
    Q_OBJECT
    Q_PROPERTY(QPointF pos READ pos WRITE setPos)
    Q_PROPERTY(qreal opacity READ opacity WRITE setOpacity)

public:
    explicit Pixmap(QObject *parent = nullptr);
};
