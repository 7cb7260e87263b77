#include "scenes/errorscene.h"

#include <QColor>

#include <cmath>

namespace {
const QColor red(QStringLiteral("#ff6e6e"));
// The window's height, as the main window fixes it.
const qreal windowHeight = 490;
// Every page's picture starts here or lower: a notice goes above it.
const qreal highestTop = 60;
// From the sign's bottom to the first line's box.
const qreal gap = 40;
} // namespace

ErrorScene::ErrorScene(QObject *parent, const QString &text)
    : BaseScene(parent)
{
    sign = addCentredPicture(QStringLiteral(":/multiplatform/assets/img/icon_sad_big.png"), 0);
    addLines(text, red, 0); // placed below
    textLines = lineCount();
    layOut();
}

void ErrorScene::setCause(const QString &cause)
{
    removeLines(textLines);
    if (!cause.isEmpty())
        addLines(cause, red, 0); // placed below
    layOut();
    emit textChanged();
}

void ErrorScene::layOut()
{
    const qreal signHeight = Pixmap::logicalSize(sign->pixmap()).height();
    const qreal height = signHeight + gap + linesHeight();
    // Whole pixels, so that the sign is drawn pixel for pixel at 100 % and 200 %.
    const qreal top = std::max(highestTop, std::floor((windowHeight - height) / 2));
    sign->setY(top);
    placeLines(top + signHeight + gap);
}
