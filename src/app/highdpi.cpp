#include "app/highdpi.h"

#include <QGuiApplication>

void enableHighDpiScaling()
{
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    QGuiApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    // The window icon in the title bar and task bar from its largest fitting size.
    QGuiApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
#endif
}
