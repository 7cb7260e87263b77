#pragma once

#include "scenes/pixmap.h"

#include <QPixmap>
#include <QString>

class QGraphicsScene;

// A push button drawn from three pictures of one set (normal, hover, pressed). It has no
// signal: the page that holds it looks up the button under a mouse release, or the button the
// keyboard is on, and reads its name.
class Button : public Pixmap
{
public:
    // Loads ":/multiplatform/assets/img/button_<name>[_hover|_active].png" and adds itself to
    // scene. The position is the horizontal centre and the top edge of the picture.
    Button(const QString &name, QGraphicsScene *scene);

    const QString name;

    // The caption in its picture, as a screen reader says it: "Install now".
    QString text() const;

    // Enter or Space held down on it: the pressed picture, as under the mouse, until release.
    void press();
    void release();
    // The keyboard's focus shows the hover picture, as the pointer does.
    void setFocused(bool focused);
    bool isFocused() const { return focused; }

protected:
    void hoverEnterEvent(QGraphicsSceneHoverEvent *event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent *event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;

private:
    QPixmap normal;
    QPixmap hover;
    QPixmap pressed;
    bool hovered = false;
    bool focused = false;
    bool held = false; // pressed from the keyboard
};
