#include "scenes/errorscene.h"

#include <QColor>

namespace {
const qreal firstLineY = 400;
const QColor red(QStringLiteral("#ff6e6e"));
} // namespace

ErrorScene::ErrorScene(QObject *parent, const QString &text)
    : BaseScene(parent)
{
    addCentredPicture(QStringLiteral(":/multiplatform/assets/img/icon_sad_big.png"), 60);
    addLines(text, red, firstLineY);
    textLines = lineCount();
}

void ErrorScene::setCause(const QString &cause)
{
    removeLines(textLines);
    if (!cause.isEmpty())
        addLines(cause, red, firstLineY + 20 * textLines);
    emit textChanged();
}
