#pragma once

#include "install/productroots.h"
#include "system/safefolder.h"

#include <QSet>
#include <QString>
#include <QStringList>

// One application folder replaced as a whole. The new files are written into a staging folder
// beside it (in the same extensions folder, so on the same volume), verified there, and only
// then take its place; the old folder goes last. Linux swaps the two names in one step, so the
// application folder is always whole; elsewhere the old folder is first renamed aside.
//
// The journal names the staging folder and the aside folder before either exists (lines that
// older versions pass over: they are no absolute paths), so that a run after a kill finishes or
// undoes what this one began (recover()).
class FolderSwap
{
public:
    enum class State {
        Planned,    // named in the journal, nothing made
        Staged,     // the staging folder made; the application folder untouched
        Swapped,    // the new folder in place, the old one (if any) still aside
        Done,       // the old folder gone
        RolledBack, // the application folder as it was, the staging folder gone
    };
    enum class Outcome { Swapped, Held, Failed };

    // How often, and how far apart, a rename that the system refuses is tried (Windows: a
    // scanner holds a file of the folder for a moment).
    static constexpr int renameAttempts = 10;
    static constexpr int renamePauseMs = 200;

    // Chooses the two names of this run in that extensions folder.
    explicit FolderSwap(const QString &extensionsPath);

    const QString &extensionsPath() const { return extensions; }
    QString applicationPath() const;
    QString stagingPath() const;
    const QString &stagingFolderName() const { return stagingName; }
    State state() const { return current; }
    // Whether nothing of it but the application folder can be on the disk.
    bool isSettled() const;
    // Whether a list entry lies in the application folder.
    bool holds(const QString &entry) const;

    // The journal's lines naming the staging and the aside folder.
    QStringList journalLines() const;
    // Whether an entry of a list is such a line.
    static bool isJournalLine(const QString &entry);

    // Makes the staging folder inside extensions, new (nothing someone placed there).
    bool stage(const SafeFolder &extensions);
    // The staging folder, opened anew.
    SafeFolder staging(const SafeFolder &extensions) const;
    // Puts the staged folder in the application folder's place, the old one (if any) kept
    // aside until finish(). Logged when it fails, and the old one is back in place then;
    // Held when another program holds a file of the old one (*held names it).
    Outcome swap(const SafeFolder &extensions, QString *held);
    // Removes the old folder of a swap; *hadOld tells whether there was one. False (logged)
    // when something of it stays.
    bool finish(const SafeFolder &extensions, bool *hadOld);
    // Puts back what was there and removes the staging folder; false (logged) when something
    // stays.
    bool rollBack(const SafeFolder &extensions);

    // Finishes or undoes what interrupted runs left, as the journal lines among entries name
    // it: an application folder that stands stays (it is whole, the old one or the new one, as
    // a swap only ever puts a verified one there), a missing one gets the old one back; then
    // the other folders go. Answers entries without the lines of folders that are gone.
    static QSet<QString> recover(ProductRoots &roots, const QSet<QString> &entries);

private:
    // Renames within extensions, tried again while the system refuses.
    static bool rename(const SafeFolder &extensions, const QString &from, const QString &to);
    // Removes the folder of that name with everything in it; false (logged) when it stays.
    static bool removeFolder(const SafeFolder &extensions, const QString &name);
    static bool isOwnName(const QString &name);

    QString extensions;
    QString stagingName; // where the new files are written
    QString asideName;   // where the old folder waits, when it cannot be swapped in one step
    QString oldName;     // where the old folder is after the swap; empty when there was none
    State current = State::Planned;
};
