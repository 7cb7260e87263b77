#pragma once

#include <QImage>

class QGraphicsScene;
class QGraphicsView;

// Sets view up the way the installer window shows its pages: 418 x 490 pixels without frame or
// scroll bars, white, scene rectangle (-209, 0, 418, 490).
void setUpPageView(QGraphicsView *view);

// scene as such a view shows it, 418 x 490 pixels.
QImage renderScene(QGraphicsScene *scene);
