#pragma once

#include <QString>
#include <QStringList>

// The installer's command line: "/uninstall" (exactly so, as Windows' list of installed programs
// starts it), and for unattended use "/quiet", "/wait[=SECONDS]", "/log=PATH" and "/allusers",
// in any letter case. An unattended run refuses anything else; a window ignores it.
class CommandLine
{
public:
    // How main goes on with it.
    enum Mode {
        Window,
        Quiet,
        Refused, // an unattended run whose command line has an error
    };

    // The arguments as QCoreApplication::arguments() gives them: the program first.
    static CommandLine parse(const QStringList &arguments);
    // Whether the arguments ask for the unattended mode, before an application object exists.
    static bool asksForQuiet(int argc, char *argv[]);
    static QString usage();

    bool isValid() const;
    Mode mode() const;
    // The warning a window logs for the arguments it ignores; empty when it ignores none.
    QString ignoredWarning() const;

    QString error;       // the first thing wrong, for the log and the usage line
    QStringList ignored; // every argument not taken: unknown, or a switch with a bad value

    bool uninstall = false;
    bool quiet = false;
    bool allUsers = false;
    bool wait = false;
    int waitSeconds = -1;    // with wait: how long at most; -1 without a limit
    QString logPath;         // a second log file
    bool handedOver = false; // an uninstall's copy that the data folder's uninstaller started
};
