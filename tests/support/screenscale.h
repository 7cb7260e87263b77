#pragma once

#include <QString>
#include <QtGlobal>

// The screen a page test runs on, chosen by its first argument before the application object
// exists (Wine hands no QT_ variable to a Windows program, so the program sets them itself):
//   "1.5"     QT_SCALE_FACTOR=1.5 on the platform's own screen
//   "144dpi"  a screen of 144 DPI, as Windows' 150 % setting gives it: QT_FONT_DPI on Linux;
//             on Windows the prefix's LogPixels, which the test's runner sets
// Without one, the scale factor given as fallback.
class ScreenScale
{
public:
    // Takes the argument, if any, out of argv and sets the screen up.
    ScreenScale(int *argc, char **argv, const char *fallback = "1");

    // The device pixel ratio the screen must then have.
    qreal scale() const { return ratio; }
    // Whether the scale comes from the screen's DPI rather than QT_SCALE_FACTOR.
    bool trueDpi() const { return dpi > 0; }
    // "150 % (QT_SCALE_FACTOR)" or "150 % (144 DPI)", for messages.
    QString describe() const;

private:
    qreal ratio = 1;
    int dpi = 0;
};
