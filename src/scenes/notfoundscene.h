#pragma once

#include "scenes/basescene.h"

// The page for a computer without a usable Photoshop: a magnifier, a title, lines of text
// and the button that lets the user find Photoshop by hand.
class NotFoundScene : public BaseScene
{
    Q_OBJECT

public:
    NotFoundScene(QObject *parent, const QString &title, const QString &text);

signals:
    void findClicked();

protected:
    void buttonClicked(const Button *button) override;
};
