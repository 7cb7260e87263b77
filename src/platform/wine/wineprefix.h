#pragma once

#include <QString>

// A Wine prefix seen as a Windows machine: its registry file, its drives, its folders.
class WinePrefix
{
public:
    // $WINEPREFIX, or ~/.wine when it is not set.
    static QString defaultPath();

    explicit WinePrefix(const QString &path = defaultPath());

    QString path() const;
    // True when the folder holds a prefix (its system.reg).
    bool exists() const;
    QString systemRegistryPath() const;
    // A 64-bit prefix ("#arch=win64" in system.reg); a 32-bit prefix has one registry view.
    bool is64Bit() const;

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

    // The login name, which Wine uses as the Windows user name.
    static QString userName();
    // The user whose machine the default prefix is: the owner of its folder (this process's
    // user when it cannot be read). The elevated run trusts no other user's folders there.
    static uint userId();
    // Windows paths of the prefix's known folders; hostPath() finds them on disk.
    QString appDataPath() const;      // C:\users\<user>\AppData\Roaming
    QString programDataPath() const;  // C:\ProgramData
    QString programFilesPath() const; // C:\Program Files
    // The 32-bit programs' Common Files: C:\Program Files (x86)\Common Files on a 64-bit prefix.
    QString commonFilesPath() const;

private:
    template<typename Is64Bit> static QString mapWow64Key(const QString &key, Is64Bit &&is64Bit);
    // The folder a drive letter maps to, resolved; empty for a drive the prefix lacks.
    QString driveFolder(QChar letter) const;

    QString root;
};
