#include "opaquehits.h"

#include "scenes/button.h"

#include <QGraphicsScene>
#include <QImage>

bool OpaqueHits::check(const Button *button, qreal pixelRatio, QString *failure)
{
    if (!qFuzzyCompare(button->pixmap().devicePixelRatio(), pixelRatio)) {
        *failure = QStringLiteral("the picture's pixel ratio is %1, not %2")
                       .arg(button->pixmap().devicePixelRatio())
                       .arg(pixelRatio);
        return false;
    }
    const QImage image = button->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    int transparent = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int alpha = qAlpha(image.pixel(x, y));
            if (alpha != 0 && alpha != 255)
                continue; // an edge pixel may go either way
            const QPointF at =
                button->mapToScene(button->offset() + QPointF(x + 0.5, y + 0.5) / pixelRatio);
            const QGraphicsItem *hit = button->scene()->itemAt(at, QTransform());
            if (hit != (alpha ? button : nullptr)) {
                *failure = QStringLiteral("pixel %1,%2").arg(x).arg(y);
                return false;
            }
            transparent += alpha ? 0 : 1;
        }
    }
    if (transparent == 0) {
        *failure = QStringLiteral("no transparent pixel to test");
        return false;
    }
    return true;
}
