#pragma once

#include "scenes/basescene.h"

// The page after a run that went well: a tick, a title, lines of text that may hold links,
// and the start button, or the quit button after an uninstall.
class FinishScene : public BaseScene
{
    Q_OBJECT

public:
    FinishScene(bool quit, QObject *parent, const QString &title, const QString &text);

signals:
    void startClicked();
    void quitClicked();

protected:
    void buttonClicked(const Button *button) override;
};
