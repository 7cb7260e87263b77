#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// The Wine program that starts a Windows program of a given bitness on this host. Some hosts
// cannot run 32-bit programs at all: there Debian's "wine" fails with an exec error, while the
// 64-bit loader still runs 64-bit Windows programs. Each candidate is tried, not guessed.
class WineLoader
{
public:
    // The loaders worth trying, best first: for a 64-bit program the 64-bit loader (on PATH,
    // then in Debian's /usr/lib/wine), then "wine" on PATH, which serves both.
    static QStringList candidates(bool is64BitProgram);
    // The first candidate that starts ("--version" succeeds); empty when none does.
    static QString find(bool is64BitProgram);
    // Whether that loader starts on this host; if not, what it said (its last line).
    static bool starts(const QString &loader, QString *failure = nullptr);
    // The environment a program started by that loader on the prefix at prefixPath needs.
    static QProcessEnvironment environment(const QString &loader, const QString &prefixPath);
};
