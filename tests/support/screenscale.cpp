#include "screenscale.h"

#include "app/highdpi.h"

#include <QByteArray>

ScreenScale::ScreenScale(int *argc, char **argv, const char *fallback)
{
    QByteArray chosen = fallback;
    if (*argc > 1) {
        const QByteArray first(argv[1]);
        bool isNumber = false;
        if (first.endsWith("dpi"))
            dpi = first.chopped(3).toInt(&isNumber);
        else
            first.toDouble(&isNumber);
        if (isNumber) {
            chosen = first;
            for (int i = 1; i + 1 < *argc; ++i)
                argv[i] = argv[i + 1];
            --*argc;
        } else {
            dpi = 0;
        }
    }
    if (dpi > 0) {
        ratio = dpi / 96.0;
        qunsetenv("QT_SCALE_FACTOR");
#if !defined(Q_OS_WIN)
        qputenv("QT_FONT_DPI", QByteArray::number(dpi));
#endif
    } else {
        ratio = chosen.toDouble();
        qputenv("QT_SCALE_FACTOR", chosen);
        // On the platform's own screen, whatever DPI it gives.
        qunsetenv("QT_FONT_DPI");
    }
    enableHighDpiScaling();
}

QString ScreenScale::describe() const
{
    const QString percent = QStringLiteral("%1 %").arg(qRound(ratio * 100));
    return trueDpi() ? QStringLiteral("%1 (%2 DPI)").arg(percent).arg(dpi)
                     : QStringLiteral("%1 (QT_SCALE_FACTOR)").arg(percent);
}
