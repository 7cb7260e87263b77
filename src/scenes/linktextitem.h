#pragma once

#include <QGraphicsTextItem>

// One line of rich text on a page whose links open in the desktop's browser or mail program.
// It never draws the dashed focus frame that a clicked link would otherwise get.
class LinkTextItem : public QGraphicsTextItem
{
    Q_OBJECT

public:
    explicit LinkTextItem(QGraphicsItem *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;
};
