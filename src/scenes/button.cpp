#include "button.h"

#include <QGraphicsScene>

Button::Button(const QString &name, QGraphicsScene *scene)
    : Pixmap(nullptr)
    , name(name)
{
    setAcceptHoverEvents(true);
    // A missing picture leaves a null image: the button is then simply not there.
    normal = picture(QStringLiteral(":/multiplatform/assets/img/button_%1.png").arg(name));
    hover = picture(QStringLiteral(":/multiplatform/assets/img/button_%1_hover.png").arg(name));
    pressed = picture(QStringLiteral(":/multiplatform/assets/img/button_%1_active.png").arg(name));
    setPixmap(normal);
    // Hover and pressed pictures share this corner even when their size differs. Logical
    // pixels, so that a @2x picture sits where its 1x twin would.
    setOffset(-(qRound(logicalSize(normal).width()) / 2), 0);
    scene->addItem(this);
}

void Button::hoverEnterEvent(QGraphicsSceneHoverEvent *)
{
    setPixmap(hover);
}

void Button::hoverLeaveEvent(QGraphicsSceneHoverEvent *)
{
    setPixmap(normal);
}

// Not calling the base keeps the press accepted, so this button grabs the mouse and gets the
// matching release, whichever mouse button it was.
void Button::mousePressEvent(QGraphicsSceneMouseEvent *)
{
    setPixmap(pressed);
}

void Button::mouseReleaseEvent(QGraphicsSceneMouseEvent *)
{
    setPixmap(hover);
}
