#include "system/display.h"

// A Windows process started from a desktop always has one to show its window on.
QString missingDisplay()
{
    return QString();
}
