#include "scenemouse.h"

#include <QCoreApplication>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QImage>
#include <QLineF>

#include <limits>

namespace {
// x and y count the picture's own pixels, which are smaller than logical ones in a @2x picture.
QPointF pixelCentre(const QGraphicsPixmapItem *item, int x, int y)
{
    const qreal ratio = item->pixmap().devicePixelRatio();
    return item->mapToScene(item->offset() + QPointF(x + 0.5, y + 0.5) / ratio);
}

int alphaAt(const QImage &image, int x, int y)
{
    return qAlpha(image.pixel(x, y));
}
} // namespace

SceneMouse::SceneMouse(QGraphicsScene *scene)
    : scene(scene)
{}

void SceneMouse::move(const QPointF &to)
{
    send(QEvent::GraphicsSceneMouseMove, to, Qt::NoButton);
}

void SceneMouse::press(const QPointF &at, Qt::MouseButton button)
{
    pressedAt = at;
    held |= button;
    send(QEvent::GraphicsSceneMousePress, at, button);
}

void SceneMouse::release(const QPointF &at, Qt::MouseButton button)
{
    held &= ~Qt::MouseButtons(button);
    send(QEvent::GraphicsSceneMouseRelease, at, button);
}

void SceneMouse::click(const QPointF &at, Qt::MouseButton button)
{
    move(at);
    press(at, button);
    release(at, button);
}

void SceneMouse::send(QEvent::Type type, const QPointF &at, Qt::MouseButton button)
{
    QGraphicsSceneMouseEvent event(type);
    event.setScenePos(at);
    event.setScreenPos(at.toPoint());
    event.setLastScenePos(last);
    event.setLastScreenPos(last.toPoint());
    event.setButton(button);
    event.setButtons(held);
    for (Qt::MouseButton each : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
        event.setButtonDownScenePos(each, pressedAt);
        event.setButtonDownScreenPos(each, pressedAt.toPoint());
    }
    event.setAccepted(false);
    QCoreApplication::sendEvent(scene, &event);
    last = at;
}

QPointF SceneMouse::pointOn(const QGraphicsItem *item)
{
    const auto *picture = dynamic_cast<const QGraphicsPixmapItem *>(item);
    if (!picture)
        return item->sceneBoundingRect().center();
    const QImage image = picture->pixmap().toImage();
    const QPointF centre(image.width() / 2.0, image.height() / 2.0);
    QPoint best(-1, -1);
    qreal bestDistance = std::numeric_limits<qreal>::max();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const qreal distance = QLineF(centre, QPointF(x + 0.5, y + 0.5)).length();
            if (alphaAt(image, x, y) == 255 && distance < bestDistance) {
                best = QPoint(x, y);
                bestDistance = distance;
            }
        }
    }
    return best.x() < 0 ? QPointF() : pixelCentre(picture, best.x(), best.y());
}

QPointF SceneMouse::gapIn(const QGraphicsPixmapItem *item)
{
    const QImage image = item->pixmap().toImage();
    // Rows from the middle outwards: in a line of text that is where letters stand apart.
    for (int step = 0; step < image.height(); ++step) {
        const int y = image.height() / 2 + (step % 2 ? -(step + 1) / 2 : step / 2);
        if (y < 0 || y >= image.height())
            continue;
        int lastOpaque = -1;
        for (int x = 0; x < image.width(); ++x) {
            if (alphaAt(image, x, y) != 255)
                continue;
            for (int gap = lastOpaque + 1; lastOpaque >= 0 && gap < x; ++gap) {
                if (alphaAt(image, gap, y) == 0)
                    return pixelCentre(item, gap, y);
            }
            lastOpaque = x;
        }
    }
    return QPointF();
}
