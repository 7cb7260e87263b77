#include "applicationfont.h"

QFont applicationFont()
{
    QFont font(QStringLiteral("Segoe UI"), 11);
    if (font.exactMatch())
        return font;
    QFont fallback;
    fallback.setPointSize(11);
    return fallback;
}
