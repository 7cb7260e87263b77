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
    // Applies the edit to the machine-wide registry in the held prefix folder; false, logged
    // with the task when it cannot be read, else with failure (its "%1" the file), when it
    // cannot be written.
    bool editRegistry(class WineRegEdit *edit, const QString &task, const QString &failure) const;

    WinePrefix prefix;
};
