#pragma once

#include "scenes/basescene.h"

class QGraphicsTextItem;

// The first page of a run: the logo with the install (or uninstall) button and, when
// installing, a link to pick Photoshop by hand. showProgress turns it into the progress page
// that the install engine drives through setProgress and setText.
class InstallScene : public BaseScene
{
    Q_OBJECT

public:
    InstallScene(bool uninstall, QObject *parent = nullptr);

    // Hides the buttons and shows the status line and the empty progress bar.
    void showProgress();
    // The status line, once there is one.
    QString text() const override;

signals:
    // Both the install and the uninstall button: the window knows its own mode.
    void installClicked();
    void manualClicked();

public slots:
    void startAnimation() override;
    // Steps 1 to 3 show that stage of the bar; other values are ignored.
    void setProgress(int step);
    // Shown as plain text, centred again.
    void setText(const QString &text);

protected:
    void buttonClicked(const Button *button) override;

private:
    Button *mainButton = nullptr;
    Button *manualButton = nullptr;
    Pixmap *progressFill = nullptr;
    QGraphicsTextItem *statusLine = nullptr;
    const bool uninstall;
};
