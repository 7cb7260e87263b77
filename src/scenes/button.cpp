#include "scenes/button.h"

#include <QGraphicsScene>
#include <QMap>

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

QString Button::text() const
{
    static const QMap<QString, QString> captions = {
        {QStringLiteral("install"), QStringLiteral("Install now")},
        {QStringLiteral("uninstall"), QStringLiteral("Uninstall")},
        {QStringLiteral("manual"), QStringLiteral("Select Photoshop manually")},
        {QStringLiteral("start"), QStringLiteral("Start Photoshop")},
        {QStringLiteral("quit"), QStringLiteral("Quit installer")},
        {QStringLiteral("findps"), QStringLiteral("Find Photoshop")},
    };
    return captions.value(name);
}

void Button::press()
{
    held = true;
    setPixmap(pressed);
}

void Button::release()
{
    held = false;
    setPixmap(hovered || focused ? hover : normal);
}

void Button::setFocused(bool focused)
{
    this->focused = focused;
    if (!held)
        setPixmap(hovered || focused ? hover : normal);
}

void Button::hoverEnterEvent(QGraphicsSceneHoverEvent *)
{
    hovered = true;
    setPixmap(hover);
}

void Button::hoverLeaveEvent(QGraphicsSceneHoverEvent *)
{
    hovered = false;
    setPixmap(focused ? hover : normal);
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
