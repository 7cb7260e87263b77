#pragma once

#include "install/baseinstallworker.h"

// The install engine on Windows: the data folder in ProgramData, the uninstall entry in the
// registry, the runtime installers of the payload.
class InstallWorker : public BaseInstallWorker
{
    Q_OBJECT

public:
    explicit InstallWorker(QObject *parent = nullptr);

    bool installDependencies() override;
    bool makeUninstall() override;
    DataFolder::Place dataDir() override;
    bool removeUninstall() override;
    BaseFolder baseFolder(SafeFolder::Area area) override;
    std::unique_ptr<RunLock> newRunLock() override;

protected:
    void runRuntimeInstaller(const QString &path, const QStringList &arguments) override;
};
