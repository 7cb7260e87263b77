#pragma once

#include "system/safefolder.h"

#include <QSet>
#include <QString>
#include <QStringList>

// The installed-files list ("files.txt") in the data folder and in the data folders of earlier
// products: read as hostile input, written whole, removed when nothing it names is left.
class InstalledFilesJournal
{
public:
    // The largest list that is read: a real one is a few kilobytes.
    static constexpr qint64 maximumSize = 16 * 1024 * 1024;
    static const QString &listName();

    // legacyNames: the data folders of earlier products, beside the own one.
    explicit InstalledFilesJournal(const QStringList &legacyNames);

    // Adds the entries of the own list and of the earlier products' lists (in their folders in
    // parent, which holds the data folder); true when at least one was read. Only the own list
    // sets unreadable: others may write beside the data folder, so their lists can only add
    // entries.
    bool load(const SafeFolder &dataFolder, const SafeFolder &parent, QSet<QString> *entries,
              bool *unreadable) const;
    // Adds the entries of the list in folder; false when there is none or it cannot be read
    // in full, and then unreadable is set unless it is simply missing.
    static bool loadList(const SafeFolder &folder, QSet<QString> *entries, bool *unreadable);
    static bool save(const SafeFolder &dataFolder, const QSet<QString> &entries);
    // Removes the lists of earlier products, and the own one too when asked.
    void remove(const SafeFolder &dataFolder, const SafeFolder &parent, bool ownList) const;

private:
    QStringList legacy;
};
