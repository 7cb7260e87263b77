#pragma once

#include <QByteArray>
#include <QFlags>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "platform/machine.h"

#include <memory>

// A throw-away machine for discovery tests. On Linux: an empty Wine prefix in a temporary
// folder; or, for the end-to-end tests and the demo, a prefix in a given folder that outlives
// the object. machine() opens it for the platform's objects, as the program's entry would. On
// Windows (only under Wine): the test prefix itself, whose Adobe registry keys and folders it
// clears before and after. Paths are given as Windows paths ("C:\..."); registry keys relative to
// HKEY_LOCAL_MACHINE, as a 64-bit program names them.
class FixturePrefix
{
public:
    enum Option { NoOptions = 0x0, WithoutPluginPath = 0x1, WithoutExecutable = 0x2 };
    Q_DECLARE_FLAGS(Options, Option)

    explicit FixturePrefix(bool is64Bit = true);
#ifndef Q_OS_WIN
    // The prefix in that folder, made there when it holds none (an existing one keeps its
    // architecture). The environment is left alone.
    FixturePrefix(const QString &folder, bool is64Bit);
#endif
    ~FixturePrefix();
    FixturePrefix(const FixturePrefix &) = delete;
    FixturePrefix &operator=(const FixturePrefix &) = delete;

    // Where the installer keeps its own things on such a machine: the key of its uninstall entry
    // (relative to HKEY_LOCAL_MACHINE) and its data folder (a Windows path).
    static QString productEntryKey();
    static QString productDataFolder();

    bool isValid() const;
    QString path() const;
    // The machine the platform objects under test act on: this prefix (Windows: the machine).
    const Machine &machine() const;
    // A machine of nowhere (no prefix; Windows: the machine), for platform objects whose machine
    // a test does not use.
    static const Machine &nowhere();
    bool is64Bit() const;

    // Where a path of drive C lies on this machine's disk (empty for other paths).
    QString hostPath(const QString &windowsPath) const;
    // The current user's roaming application-data folder, on disk.
    QString appDataPath() const;

    // Writes a file, creating its folders.
    bool writeFile(const QString &windowsPath, const QByteArray &content);
    bool makeFolder(const QString &windowsPath);

    // The key of Photoshop's sub-key subKey in a registry view (BasePhotoshopUtil::RegistryView)
    // as a 32-bit program sees it.
    QString photoshopKey(quint32 view, const QString &subKey) const;
    // A key as a 64-bit program names it, for a key path as a program of that view sees it.
    QString registryKey(quint32 view, const QString &key) const;
    bool setRegistryString(const QString &key, const QString &name, const QString &value);
    // Reads back what a program of that view wrote; false when the value or key is missing.
    bool readRegistryString(quint32 view, const QString &key, const QString &name,
                            QString *value) const;
    bool readRegistryDword(quint32 view, const QString &key, const QString &name,
                           quint32 *value) const;
    bool hasRegistryKey(quint32 view, const QString &key) const;
    bool setRegistryDword(const QString &key, const QString &name, quint32 value);

    // Registers a Photoshop installation in that view (ApplicationPath = windowsFolder,
    // PluginPath = its "Plug-ins" folder) and writes its Photoshop.exe with that file version.
    bool addPhotoshop(quint32 view, const QString &subKey, const QString &windowsFolder, int major,
                      int minor, bool is64Bit, Options options = NoOptions);

private:
    mutable std::unique_ptr<Machine> opened; // made on first use, when the prefix is all there
#ifdef Q_OS_WIN
    void clear();
    QStringList createdFolders;
    bool underWine;
#else
    void create();
    bool appendRegistryText(const QByteArray &text);
    QString registryPath() const;
    std::unique_ptr<QTemporaryDir> temporary;
    QString root;
#endif
    bool wide;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(FixturePrefix::Options)
