#include "scenes/finishscene.h"

#include "scenes/button.h"

#include <QColor>

FinishScene::FinishScene(bool quit, QObject *parent, const QString &title, const QString &text)
    : BaseScene(parent)
{
    addCentredPicture(QStringLiteral(":/multiplatform/assets/img/tick.png"), 60);
    addTitle(title, 200);
    addLines(text, QColor(QStringLiteral("#a4a4a4")), 240);
    // Added last, so it is drawn over any line that runs down to it.
    auto *button = new Button(quit ? QStringLiteral("quit") : QStringLiteral("start"), this);
    button->setPos(0, 380);
}

void FinishScene::buttonClicked(const Button *button)
{
    emitFor(this, button,
            {{QLatin1String("start"), &FinishScene::startClicked},
             {QLatin1String("quit"), &FinishScene::quitClicked}});
}
