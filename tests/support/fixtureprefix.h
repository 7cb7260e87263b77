#pragma once

#include <QByteArray>
#include <QFlags>
#include <QString>
#include <QTemporaryDir>

// A throw-away machine for discovery tests: an empty Wine prefix in a temporary folder, made
// the process's WINEPREFIX while the object lives. Paths are given as Windows paths ("C:\...");
// registry keys relative to HKEY_LOCAL_MACHINE.
class FixturePrefix
{
public:
    enum Option { NoOptions = 0x0, WithoutPluginPath = 0x1, WithoutExecutable = 0x2 };
    Q_DECLARE_FLAGS(Options, Option)

    explicit FixturePrefix(bool is64Bit = true);
    ~FixturePrefix();
    FixturePrefix(const FixturePrefix &) = delete;
    FixturePrefix &operator=(const FixturePrefix &) = delete;

    bool isValid() const;
    QString path() const;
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
    bool setRegistryString(const QString &key, const QString &name, const QString &value);
    // Appends raw lines to system.reg, for values and keys of any shape.
    bool appendRegistryText(const QByteArray &text);

    // Registers a Photoshop installation in that view (ApplicationPath = windowsFolder,
    // PluginPath = its "Plug-ins" folder) and writes its Photoshop.exe with that file version.
    bool addPhotoshop(quint32 view, const QString &subKey, const QString &windowsFolder, int major,
                      int minor, bool is64Bit, Options options = NoOptions);

private:
    QTemporaryDir dir;
    bool wide;
    bool hadPrefix;
    QByteArray previousPrefix;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(FixturePrefix::Options)
