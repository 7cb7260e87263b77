#pragma once

#include <QString>
#include <QStringList>

// How a started program receives its arguments where the system passes one command line.
class ProgramStart
{
public:
    // One command line that CommandLineToArgvW splits into exactly these arguments.
    static QString windowsCommandLine(const QStringList &arguments);
};
