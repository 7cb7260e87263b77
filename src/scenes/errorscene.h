#pragma once

#include "basescene.h"

// A page without a button: the no-entry sign above red lines of text. It tells the user to
// close Photoshop, or that a run failed. Only links in the text react to the mouse.
class ErrorScene : public BaseScene
{
    Q_OBJECT

public:
    ErrorScene(QObject *parent, const QString &text);
};
