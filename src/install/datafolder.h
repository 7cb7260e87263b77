#pragma once

#include "system/safefolder.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

// The product's data folder in the machine-wide application-data folder: made, protected or
// taken over, opened once for a run, the uninstaller copied into it, the earlier products' gone.
class DataFolder
{
public:
    // Where a data folder lies: the machine-wide application-data folder, held and reached
    // without links (invalid when unknown), and the data folder's name in it.
    struct Place
    {
        SafeFolder parent;
        QString name;
    };

    // Opens the data folder of place and holds it with its parent: made protected when missing,
    // refused when a link or no folder stands there, taken over when others could change it.
    // False (and logged) when it cannot be used.
    bool open(Place place);
    // Lets the folder go; its path stays for the listed-file rule.
    void close();
    bool isOpen() const { return folder.isValid(); }
    const SafeFolder &handle() const { return folder; }
    // The folder that holds it, where earlier products' data folders lie too.
    const SafeFolder &parentHandle() const { return parent; }
    // The folder's path as last resolved, also when it could not be opened; empty when none.
    const QString &path() const { return folderPath; }

    // Copies the running program into the folder as the uninstaller; its path in
    // uninstallerPath. False when the copy failed.
    bool copyUninstaller(QString *uninstallerPath) const;
    // The uninstaller's name inside the folder.
    static QString uninstallerName();
    // Removes the folder itself, through the folder that holds it, when nothing is left inside;
    // false (and logged) when it stays. The folder is let go either way.
    bool removeIfEmpty();
    // Removes the uninstallers and folders of earlier products beside this one.
    void removeLegacyFolders(const QStringList &legacyNames) const;

    // HKEY_LOCAL_MACHINE key of the product's uninstall entry.
    static QString uninstallKey();
    // One value of the uninstall entry: a QString is written as REG_SZ, a uint as REG_DWORD.
    struct EntryValue
    {
        QString name;
        QVariant value;
    };
    // The values of the uninstall entry, in the order they are written: the paths as the system
    // spells them (an empty installLocation is left out) and the bytes the payload copies hold.
    static QList<EntryValue> uninstallEntry(const QString &uninstallerPath,
                                            const QString &installLocation, qint64 payloadBytes);

private:
    SafeFolder parent; // holds folder, for its removal
    SafeFolder folder;
    QString folderName;
    QString folderPath;
};
