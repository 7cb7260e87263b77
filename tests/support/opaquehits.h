#pragma once

#include <QString>
#include <QtGlobal>

class Button;

// Hit testing that follows a button's picture: every fully opaque pixel hits the button and no
// fully transparent one does, so the corners of a pill and the space between the letters of
// the text link stay inert.
class OpaqueHits
{
public:
    // For a button in a scene whose picture has that pixel ratio (each pixel covering
    // 1 / ratio of a logical one). False with the reason, the first pixel that fails, or a
    // picture without transparent pixels to test.
    static bool check(const Button *button, qreal pixelRatio, QString *failure);
};
