#include "basescene.h"

#include "linktextitem.h"
#include "pixmap.h"

#include <QColor>
#include <QEasingCurve>
#include <QFont>
#include <QGraphicsTextItem>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>

BaseScene::BaseScene(QObject *parent)
    : QGraphicsScene(parent)
{}

QParallelAnimationGroup *BaseScene::fadeIn()
{
    auto *group = new QParallelAnimationGroup(this);
    const QList<QGraphicsItem *> all = items();
    for (QGraphicsItem *item : all) {
        auto *object = dynamic_cast<QObject *>(item);
        // An item at 0 is meant to stay invisible.
        if (!object || item->opacity() == 0.0)
            continue;
        item->setOpacity(0.0);
        auto *animation = new QPropertyAnimation(object, "opacity", this);
        animation->setStartValue(0);
        animation->setEndValue(1);
        animation->setDuration(500);
        animation->setEasingCurve(QEasingCurve::InOutQuad);
        group->addAnimation(animation);
    }
    group->start(QAbstractAnimation::KeepWhenStopped);
    return group;
}

Pixmap *BaseScene::addPixmapItem(const QPixmap &pixmap)
{
    auto *item = new Pixmap(this);
    item->setPixmap(pixmap);
    addItem(item);
    return item;
}

void BaseScene::startAnimation() {}

int BaseScene::centredX(qreal width)
{
    return int(-(width * 0.5));
}

void BaseScene::placeCentred(QGraphicsItem *item, qreal y)
{
    item->setPos(centredX(item->boundingRect().width()), y);
}

Pixmap *BaseScene::addCentredPicture(const QString &path, qreal y)
{
    const QPixmap picture = Pixmap::picture(path);
    Pixmap *item = addPixmapItem(picture);
    item->setPos(centredX(Pixmap::logicalSize(picture).width()), y);
    return item;
}

void BaseScene::addTitle(const QString &title, qreal y)
{
    QGraphicsTextItem *item = addText(QString(), QFont());
    item->setHtml(
        QStringLiteral("<span style='font-size: 18px; font-weight: bold;'>%1</span>").arg(title));
    item->setDefaultTextColor(QColor(QStringLiteral("#111111")));
    placeCentred(item, y);
}

void BaseScene::addLines(const QString &text, const QColor &colour, qreal firstY)
{
    const QStringList pieces = text.split(QLatin1Char('\n'));
    for (int i = 0; i < pieces.size(); ++i) {
        auto *line = new LinkTextItem();
        line->setDefaultTextColor(colour);
        line->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
        line->setHtml(pieces.at(i));
        line->setOpenExternalLinks(true);
        placeCentred(line, firstY + 20 * i);
        addItem(line);
    }
}

Button *BaseScene::buttonAt(const QPointF &scenePos) const
{
    return dynamic_cast<Button *>(itemAt(scenePos, QTransform()));
}
