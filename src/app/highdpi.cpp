#include "app/highdpi.h"

#include <QGuiApplication>

void enableHighDpiScaling()
{
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    QGuiApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    // The window icon in the title bar and task bar from its largest fitting size.
    QGuiApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
#if !defined(Q_OS_WIN)
    // Where no DPI is set, Qt 5 on X11 takes the screen's measured one (Qt 6 takes 96), which
    // passed through would make a 100-DPI screen 104 %: only a DPI asked for is passed through.
    if (!qEnvironmentVariableIsSet("QT_FONT_DPI"))
        return;
#endif
#endif
    // 125, 150 and 175 % as they are: Qt 5 would round 150 % up to 200 %, a window taller than
    // a 1080-pixel screen's room above the task bar. Qt 6 passes them through by itself.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
}
