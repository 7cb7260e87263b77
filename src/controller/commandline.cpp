/*
 * Turns the program's arguments into a CommandLine and answers questions about it. parse() checks
 * each argument after the program against the known switches. Every argument it cannot take goes
 * through refuse(), which keeps only the first error and collects every such argument, so parsing
 * always reads to the end. mode() then decides from quiet and error whether main opens a window,
 * runs unattended or refuses. asksForQuiet() scans the raw argv, because main must choose the kind
 * of application object before QCoreApplication::arguments() exists.
 */
#include "controller/commandline.h"

#include "install/handover.h"

namespace {

// The longest wait "/wait=SECONDS" takes: a day.
constexpr int maximumWait = 24 * 60 * 60;

bool isSwitch(const QString &argument, const char *name)
{
    return argument.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

// "/name=value" in any letter case of the name; the value as given.
bool takeValue(const QString &argument, const char *name, QString *value)
{
    const QString prefix = QLatin1String(name) + QLatin1Char('=');
    if (!argument.startsWith(prefix, Qt::CaseInsensitive))
        return false;
    *value = argument.mid(prefix.size());
    return true;
}

} // namespace

CommandLine CommandLine::parse(const QStringList &arguments)
{
    CommandLine line;
    // Read to the end: a window goes on without what it cannot take and names all of it.
    const auto refuse = [&line](const QString &argument, const QString &why) {
        if (line.error.isEmpty())
            line.error = why;
        line.ignored.append(argument);
    };
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        QString value;
        // Compared exactly, letter case included: "/UNINSTALL" is not this switch and falls
        // through to "Unknown switch".
        if (argument == QLatin1String("/uninstall")) {
            line.uninstall = true;
        } else if (isSwitch(argument, "/quiet")) {
            line.quiet = true;
        } else if (argument.compare(Handover::copySwitch(), Qt::CaseInsensitive) == 0) {
            line.handedOver = true;
        } else if (isSwitch(argument, "/allusers")) {
            line.allUsers = true;
        } else if (isSwitch(argument, "/wait")) {
            line.wait = true;
            line.waitSeconds = -1;
        } else if (takeValue(argument, "/wait", &value)) {
            bool number = false;
            const int seconds = value.toInt(&number);
            // toInt accepts a leading '+', so that case is refused separately. For example,
            // "/wait=+5" and "/wait=86401" are refused, while "/wait=0" and "/wait=86400" are
            // taken.
            if (!number || seconds < 0 || seconds > maximumWait ||
                value.startsWith(QLatin1Char('+'))) {
                refuse(argument,
                       QStringLiteral("/wait takes a number of seconds from 0 to %1, not '%2'")
                           .arg(maximumWait)
                           .arg(value));
                // Skips setting wait, so a refused "/wait=..." leaves wait false and waitSeconds
                // at -1.
                continue;
            }
            line.wait = true;
            line.waitSeconds = seconds;
        } else if (takeValue(argument, "/log", &value)) {
            if (value.isEmpty()) {
                refuse(argument, QStringLiteral("/log takes the path of a file"));
                continue;
            }
            line.logPath = value;
        } else {
            refuse(argument, QStringLiteral("Unknown switch '%1'").arg(argument));
        }
    }
    return line;
}

bool CommandLine::asksForQuiet(int argc, char *argv[])
{
    // Looks only for "/quiet", in any letter case. It does not check the rest, so a quiet command
    // line that parse() refuses still starts without a display.
    for (int i = 1; i < argc; ++i) {
        if (isSwitch(QString::fromLocal8Bit(argv[i]), "/quiet"))
            return true;
    }
    return false;
}

QString CommandLine::usage()
{
    return QStringLiteral("Usage: pellmark-installer [/uninstall] [/quiet] [/wait[=SECONDS]] "
                          "[/log=PATH] [/allusers]");
}

bool CommandLine::isValid() const
{
    return error.isEmpty();
}

CommandLine::Mode CommandLine::mode() const
{
    // Errors only matter to an unattended run: a window with a bad argument is still Window and
    // logs ignoredWarning() instead.
    if (!quiet)
        return Window;
    return isValid() ? Quiet : Refused;
}

QString CommandLine::ignoredWarning() const
{
    if (ignored.isEmpty())
        return QString();
    QStringList quoted;
    for (const QString &argument : ignored)
        quoted.append(QLatin1Char('\'') + argument + QLatin1Char('\''));
    return QStringLiteral("Ignoring command-line arguments the installer does not take: %1")
        .arg(quoted.join(QStringLiteral(", ")));
}
