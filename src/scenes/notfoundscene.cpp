#include "scenes/notfoundscene.h"

#include "scenes/button.h"

#include <QColor>

NotFoundScene::NotFoundScene(QObject *parent, const QString &title, const QString &text)
    : BaseScene(parent)
{
    addCentredPicture(QStringLiteral(":/multiplatform/assets/img/note.png"), 60);
    addTitle(title, 240);
    addLines(text, QColor(QStringLiteral("#a4a4a4")), 280);
    auto *button = new Button(QStringLiteral("findps"), this);
    button->setPos(0, 380);
}

void NotFoundScene::buttonClicked(const Button *button)
{
    emitFor(this, button, {{QLatin1String("findps"), &NotFoundScene::findClicked}});
}
