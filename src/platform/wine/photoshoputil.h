#pragma once

#include "photoshop/basephotoshoputil.h"
#include "platform/machine.h"
#include "platform/wine/wineprefix.h"

#include <memory>

class WineRegQuery;

// Discovery on a Wine prefix, which stands in for the Windows machine: its system.reg is
// HKEY_LOCAL_MACHINE, its drives are the disks, its Photoshop.exe files are read directly.
class PhotoshopUtil : public BasePhotoshopUtil
{
    Q_OBJECT

public:
    // The machine is the prefix, held for the object's life.
    explicit PhotoshopUtil(const Machine &machine, QObject *parent = nullptr);
    explicit PhotoshopUtil(const WinePrefix &prefix, QObject *parent = nullptr);
    ~PhotoshopUtil() override;

    bool launch(const PhotoshopInstall &install) override;
    QString userAppDataDir() override;
    QString commonFilesDir() override;
    // Walked from the prefix's held drive C without following a link.
    BaseFolder baseFolder(SafeFolder::Area area) override;
    QString judgeMachine() override;

    bool is64BitWindows() override;
    QString windowsVersion() override;
    bool readRegistrySubKeys(const QString &key, quint32 view, QStringList *names) override;
    bool readRegistryString(const QString &key, const QString &name, QString *result,
                            quint32 view) override;
    VersionInfo readFileVersion(const QString &path, int *major, int *minor) override;
    bool readBinaryType(const QString &path, quint32 *type) override;
    QStringList runningProcessNames() override;
    QString programFilesDir() override;
    QString fileSystemPath(const QString &registryPath) override;

private:
    // HKEY_LOCAL_MACHINE, answering for key (with its sub-keys when asked) and whatever was
    // asked before; null when the prefix has no readable registry (registryUnreadable tells
    // that from a prefix without one).
    const WineRegQuery *machine(const QString &key, bool subKeys);
    QString viewKey(const QString &key, quint32 view);

    WinePrefix prefix;
    std::unique_ptr<WineRegQuery> registry;
    bool registryRead = false;
    int prefixIs64Bit = -1; // unknown until a key of the 32-bit view is read
};
