#pragma once

#include "install/datafolder.h"
#include "system/safefolder.h"

#include <QString>
#include <QStringList>

// An uninstall started from the data folder's uninstaller cannot remove that running program or
// the folder holding it. It hands over instead: it copies itself into a fresh private folder in
// a temporary folder that only an administrator can change (SafeFolder::openTemporary()), starts
// the copy from there, and the copy uninstalls, removes the original and the data folder, and
// then itself.
//
// Shared here; each platform gives how a running original leaves the data folder and how the
// copy goes (Windows: at the next restart; Linux: at its end).
class Handover
{
public:
    // The switch that tells a copy it was handed the run.
    static QString copySwitch();
    // The start of every hand-over folder's name.
    static QString folderPrefix();

    // In the original: when the running program is the uninstaller of the data folder at data,
    // copies it and starts the copy with arguments (the program first) and the copy switch.
    // True when the copy runs; with wait, *exitCode is the copy's. False (logged) when it should
    // uninstall in place: not run from the data folder, or the hand-over failed.
    bool handOver(const DataFolder::Place &data, const QStringList &arguments, bool wait,
                  int *exitCode);

    // A fresh folder of random name with the prefix inside temp, only for the system and
    // administrators; invalid (and *name empty) when none could be made.
    static SafeFolder makeFolder(const SafeFolder &temp, QString *name);
    // Writes the running program into folder as name, as a new file of this run's own.
    static bool copyProgram(const SafeFolder &folder, const QString &name, QString *error);
    // Where hand-over folders are made: see SafeFolder::openTemporary().
    static SafeFolder openTemporary(QString *reason = nullptr);
    // One command line that CommandLineToArgvW splits into exactly these arguments.
    static QString windowsCommandLine(const QStringList &arguments);

    // In the copy: opens and holds the hand-over folder it runs from; false (logged) when the
    // running program is not in one.
    bool holdOwnFolder();
    // The original uninstaller in the data folder, also while it still runs; false when it
    // stays.
    bool removeOriginal(const SafeFolder &dataFolder, const QString &name);
    // The copy and its folder: now where the system lets a running program go, otherwise at the
    // next restart.
    void removeOwnFolder();
    // What earlier copies left in the temporary folder, while the run lock is held: folders
    // of the hand-over's name and of this process's user that no running program holds.
    static void removeLeftovers();

private:
    // prefix, eight random letters or digits, suffix.
    static QString randomName(const QString &prefix, const QString &suffix);

    SafeFolder temp;     // the temporary folder holding own
    SafeFolder own;      // the hand-over folder
    QString ownName;     // its name
    QString programName; // the copy's name inside it
};
