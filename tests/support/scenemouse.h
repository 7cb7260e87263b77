#pragma once

#include <QEvent>
#include <QPointF>
#include <Qt>

class QGraphicsItem;
class QGraphicsPixmapItem;
class QGraphicsScene;

// Sends a scene the mouse events a view would send, at exact scene positions, so that tests can
// aim at single pixels of a picture.
class SceneMouse
{
public:
    explicit SceneMouse(QGraphicsScene *scene);

    void move(const QPointF &to);
    void press(const QPointF &at, Qt::MouseButton button = Qt::LeftButton);
    void release(const QPointF &at, Qt::MouseButton button = Qt::LeftButton);
    // Moves there, presses and releases.
    void click(const QPointF &at, Qt::MouseButton button = Qt::LeftButton);

    // The centre of a fully opaque pixel of a picture item, the one nearest to the picture's
    // centre; for any other item the centre of its bounding rectangle. In scene coordinates.
    static QPointF pointOn(const QGraphicsItem *item);
    // The centre of a fully transparent pixel that has opaque pixels left and right of it on
    // its row, such as the space between two letters; a null point when there is none.
    static QPointF gapIn(const QGraphicsPixmapItem *item);

private:
    void send(QEvent::Type type, const QPointF &at, Qt::MouseButton button);

    QGraphicsScene *scene;
    QPointF last;
    QPointF pressedAt;
    Qt::MouseButtons held;
};
