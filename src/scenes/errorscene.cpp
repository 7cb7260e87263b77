#include "errorscene.h"

#include <QColor>

ErrorScene::ErrorScene(QObject *parent, const QString &text)
    : BaseScene(parent)
{
    addCentredPicture(QStringLiteral(":/multiplatform/assets/img/icon_sad_big.png"), 60);
    addLines(text, QColor(QStringLiteral("#ff6e6e")), 400);
}
