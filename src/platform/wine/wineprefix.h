#pragma once

#include "system/basefolder.h"
#include "system/safefolder.h"

#include <QString>
#include <QStringList>

// A Wine prefix seen as a Windows machine: its registry file, its drives, its folders. The
// prefix folder is opened once and held, with its dosdevices folder and drive C; the registry and
// the machine's folders are reached from them without following a link, so a prefix renamed or
// replaced after the start cannot send the run to another. Copies hold the same folders.
class WinePrefix
{
public:
    // $WINEPREFIX, or ~/.wine when it is not set.
    static QString defaultPath();
    // The name of the machine-wide registry file in the prefix folder.
    static QString registryName();

    // Opens the prefix in that folder and holds it.
    explicit WinePrefix(const QString &path);
    WinePrefix(const WinePrefix &other);
    WinePrefix &operator=(const WinePrefix &other);
    WinePrefix(WinePrefix &&other) noexcept = default;
    WinePrefix &operator=(WinePrefix &&other) noexcept = default;
    ~WinePrefix();

    QString path() const;
    // The prefix folder, held; invalid when it could not be opened.
    const SafeFolder &folder() const;
    // True when the folder holds a prefix (its system.reg).
    bool exists() const;
    QString systemRegistryPath() const;
    // A 64-bit prefix ("#arch=win64" in system.reg); a 32-bit prefix has one registry view.
    bool is64Bit() const;

    // Why an elevated run may not act on this prefix, for the log and the failure page; empty
    // when it may. An administrator's run (root) acts only on a machine whose machine-level
    // parts root owns and no one else may change: the prefix folder, dosdevices and the drive
    // c: leads to (inside the prefix), drive_c, the program and Common Files folders,
    // ProgramData (others may add entries of their own) and system.reg. A run by anyone else is
    // that user's own and needs no such rule.
    QString machineRefusal() const;

    // The key a 32-bit program reaches under that path of HKEY_LOCAL_MACHINE: on a 64-bit
    // prefix "Software\X" is "Software\Wow6432Node\X".
    QString wow64Key(const QString &key) const;
    // The same for a prefix known to be 64-bit or not, without reading its header again.
    static QString wow64Key(const QString &key, bool prefixIs64Bit);

    // The host path of a Windows path ("C:\Program Files\x\" -> ".../drive_c/Program Files/x"),
    // through dosdevices/<letter>:, matching each component without regard to letter case when
    // no exact match exists. Empty when the path is not absolute or its drive is unknown.
    QString hostPath(const QString &windowsPath) const;
    // The Windows path of a host path inside one of the prefix's drives; empty otherwise.
    QString windowsPath(const QString &hostPath) const;
    // A folder of drive C by its Windows path ("C:\ProgramData"), walked from the held drive
    // without following a link; invalid (with *reason) when it is missing, a link or no folder.
    SafeFolder openFolder(const QString &windowsPath, QString *reason = nullptr) const;
    // The base of the user's extensions folders (their roaming application-data folder) or of
    // the machine's (Common Files), walked as openFolder() does and judged for the prefix's
    // user. A run that is not an administrator's follows links there as the user's own Wine
    // would.
    BaseFolder openBase(SafeFolder::Area area) const;

    // The login name, which Wine uses as the Windows user name.
    static QString userName();
    // The user whose machine the prefix is: the owner of its folder (this process's user when it
    // cannot be read). The elevated run trusts no other user's folders there.
    qint64 userId() const;
    // Windows paths of the prefix's known folders; hostPath() finds them on disk.
    QString appDataPath() const;      // C:\users\<user>\AppData\Roaming
    QString programDataPath() const;  // C:\ProgramData
    QString programFilesPath() const; // C:\Program Files
    // The 32-bit programs' Common Files: C:\Program Files (x86)\Common Files on a 64-bit prefix.
    QString commonFilesPath() const;

private:
    template<typename Is64Bit> static QString mapWow64Key(const QString &key, Is64Bit &&is64Bit);
    // The host path a drive letter's entry in dosdevices leads to, cleaned; empty for a drive the
    // prefix lacks.
    QString driveFolder(QChar letter) const;
    // Drive C, held: what dosdevices/c: leads to inside the prefix, reached without links.
    void openDriveC();

    QString root;
    SafeFolder prefix;
    SafeFolder dosdevices;
    SafeFolder driveC;
    QString driveCRefusal; // why drive C could not be held
};
