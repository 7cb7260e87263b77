#include "scenes/installscene.h"

#include "scenes/button.h"
#include "scenes/pixmap.h"

#include <QColor>
#include <QFont>
#include <QGraphicsTextItem>

namespace {
const qreal statusLineY = 410;
}

InstallScene::InstallScene(bool uninstall, QObject *parent)
    : BaseScene(parent)
    , uninstall(uninstall)
{
    addCentredPicture(QStringLiteral(":/multiplatform/assets/img/icon_regular.png"), 180);
    mainButton =
        new Button(uninstall ? QStringLiteral("uninstall") : QStringLiteral("install"), this);
    mainButton->setPos(0, 380);
    manualButton = new Button(QStringLiteral("manual"), this);
    manualButton->setPos(0, 430);
    // An uninstall has nothing to pick by hand.
    if (uninstall)
        manualButton->setVisible(false);
}

void InstallScene::showProgress()
{
    mainButton->setVisible(false);
    manualButton->setVisible(false);
    // The window starts one run only; a second call keeps the bar and text as they are.
    if (statusLine)
        return;
    statusLine = addText(
        uninstall ? QStringLiteral("Uninstalling...") : QStringLiteral("Installing..."), QFont());
    statusLine->setDefaultTextColor(QColor(QStringLiteral("#111111")));
    placeCentred(statusLine, statusLineY);
    const Pixmap *background =
        addCentredPicture(QStringLiteral(":/multiplatform/assets/img/progress_bg.png"), 380);
    // Added after the background so that it is drawn over it; no picture until step 1.
    progressFill = addPixmapItem(QPixmap());
    progressFill->setPos(background->pos());
    emit textChanged();
}

QString InstallScene::text() const
{
    return statusLine ? statusLine->toPlainText() : QString();
}

void InstallScene::startAnimation() {}

void InstallScene::setProgress(int step)
{
    if (!progressFill || step < 1 || step > 3)
        return;
    progressFill->setPixmap(
        Pixmap::picture(QStringLiteral(":/multiplatform/assets/img/progress_%1.png").arg(step)));
}

void InstallScene::setText(const QString &text)
{
    if (!statusLine)
        return;
    statusLine->setPlainText(text);
    placeCentred(statusLine, statusLineY);
    emit textChanged();
}

void InstallScene::buttonClicked(const Button *button)
{
    emitFor(this, button,
            {{QLatin1String("install"), &InstallScene::installClicked},
             {QLatin1String("uninstall"), &InstallScene::installClicked},
             {QLatin1String("manual"), &InstallScene::manualClicked}});
}
