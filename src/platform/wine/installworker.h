#pragma once

#include "install/baseinstallworker.h"
#include "platform/machine.h"
#include "platform/wine/wineprefix.h"

// The install engine's machine-wide side on a Wine prefix: the data folder in its ProgramData,
// the uninstall entry in its system.reg, the run lock beside it.
class InstallWorker : public BaseInstallWorker
{
    Q_OBJECT

public:
    // The machine is the prefix, held for the worker's life.
    explicit InstallWorker(const Machine &machine, QObject *parent = nullptr);
    explicit InstallWorker(const WinePrefix &prefix, QObject *parent = nullptr);

    bool machineIs64Bit() override;
    bool makeUninstall() override;
    DataFolder::Place dataDir() override;
    bool removeUninstall() override;
    BaseFolder baseFolder(SafeFolder::Area area) override;
    QString machineRefusal() override;
    std::unique_ptr<RunLock> newRunLock() override;

protected:
    void runRuntimeInstaller(const QString &path, const QStringList &arguments) override;

private:
    // The machine-wide registry, read from the held prefix folder (and saved there); false,
    // logged with what was to be done, when it cannot be read.
    bool loadRegistry(class WineRegistry *machine, const QString &task) const;

    WinePrefix prefix;
};
