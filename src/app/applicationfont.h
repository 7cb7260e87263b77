#pragma once

#include <QFont>

// The installer's text: "Segoe UI" at 11 points, or the platform's font at 11 points where
// that family is missing.
QFont applicationFont();
