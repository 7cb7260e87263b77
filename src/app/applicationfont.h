#pragma once

#include <QFont>
#include <QString>

// The installer's text: "Segoe UI" at 11 points; where that family is missing, the fallback
// family at 11 points, and the platform's font at 11 points where that is missing too.
QFont applicationFont();

// The family tried after "Segoe UI": close to its widths, so the pages' lines, laid out for
// Segoe UI and never wrapped, still fit the window (Debian package fonts-liberation).
QString fallbackFontFamily();
