#include "scenerenderer.h"

#include <QGraphicsView>

void setUpPageView(QGraphicsView *view)
{
    view->setFrameShape(QFrame::NoFrame);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setBackgroundBrush(Qt::white);
    view->setFixedSize(418, 490);
    view->setSceneRect(-(418 / 2), 0, 418, 490);
}

QImage renderScene(QGraphicsScene *scene)
{
    QGraphicsView view(scene);
    setUpPageView(&view);
    return view.grab().toImage();
}
