#pragma once

#include <QString>
#include <QStringList>

// The installer's command line: "/uninstall" (exactly so, as Windows' list of installed programs
// starts it), and for unattended use "/quiet", "/wait[=SECONDS]", "/log=PATH" and "/allusers",
// in any letter case. Anything else is an error.
class CommandLine
{
public:
    // The arguments as QCoreApplication::arguments() gives them: the program first.
    static CommandLine parse(const QStringList &arguments);
    // Whether the arguments ask for the unattended mode, before an application object exists.
    static bool asksForQuiet(int argc, char *argv[]);
    static QString usage();

    bool isValid() const;
    QString error; // what is wrong, for the log and the usage line

    bool uninstall = false;
    bool quiet = false;
    bool allUsers = false;
    bool wait = false;
    int waitSeconds = -1; // with wait: how long at most; -1 without a limit
    QString logPath;      // a second log file
};
