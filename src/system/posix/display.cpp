#include "system/display.h"

namespace {
bool isSet(const char *name)
{
    return !qEnvironmentVariableIsEmpty(name);
}
} // namespace

QString missingDisplay()
{
    const QString noDisplay = QStringLiteral(
        "No display: run it in a desktop session, or use /quiet for an unattended run");
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    // Qt tries Wayland, then X. A platform the user names is theirs to know (offscreen, vnc,
    // a Wayland socket by its default name), except X, which has no display without DISPLAY.
    if (platform.isEmpty())
        return isSet("DISPLAY") || isSet("WAYLAND_DISPLAY") ? QString() : noDisplay;
    if (platform.startsWith(QLatin1String("xcb")))
        return isSet("DISPLAY") ? QString() : noDisplay;
    return QString();
}
