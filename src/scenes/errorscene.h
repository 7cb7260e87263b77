#pragma once

#include "scenes/basescene.h"

// A page without a button: the no-entry sign above red lines of text. It tells the user to
// close Photoshop, or that a run failed, and then why. Only links in the text react to the
// mouse. The sign and the lines stand together in the middle of the window, however many lines
// there are.
class ErrorScene : public BaseScene
{
    Q_OBJECT

public:
    ErrorScene(QObject *parent, const QString &text);

    // Lines below the page's text that say why the run failed ("\n"-separated, links allowed);
    // they replace the lines an earlier call added.
    void setCause(const QString &cause);

private:
    // Centres the sign and the lines as one group in the window.
    void layOut();

    Pixmap *sign = nullptr;
    int textLines = 0; // the page's own lines, before any cause
};
