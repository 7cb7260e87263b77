#pragma once

#include "platform/machine.h"

#include "install/baseinstallworker.h"

// The install engine on Windows: the data folder in ProgramData, the uninstall entry in the
// registry, the runtime installers of the payload.
class InstallWorker : public BaseInstallWorker
{
    Q_OBJECT

public:
    // Windows is the one machine.
    explicit InstallWorker(const Machine &machine, QObject *parent = nullptr);

    bool machineIs64Bit() override;
    bool makeUninstall() override;
    DataFolder::Place dataDir() override;
    bool removeUninstall() override;
    BaseFolder baseFolder(SafeFolder::Area area) override;
    std::unique_ptr<RunLock> newRunLock() override;

protected:
    void runRuntimeInstaller(const QString &path, const QStringList &arguments) override;
};
