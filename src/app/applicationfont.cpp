#include "app/applicationfont.h"

#include <QFontInfo>

QString fallbackFontFamily()
{
    return QStringLiteral("Liberation Sans");
}

QFont applicationFont()
{
    for (const QString &family : {QStringLiteral("Segoe UI"), fallbackFontFamily()}) {
        QFont font(family, 11);
        // The family the machine resolves it to: exactMatch() also weighs details (hinting,
        // rounded sizes) that do not matter here.
        if (QFontInfo(font).family().compare(family, Qt::CaseInsensitive) == 0)
            return font;
    }
    QFont fallback;
    fallback.setPointSize(11);
    return fallback;
}
