#pragma once

#include "install/baseinstallworker.h"

// The install engine's machine-wide side on a Wine prefix: the data folder in its ProgramData,
// the uninstall entry in its system.reg.
class InstallWorker : public BaseInstallWorker
{
    Q_OBJECT

public:
    explicit InstallWorker(QObject *parent = nullptr);

    bool installDependencies() override;
    bool makeUninstall() override;
    QDir dataDir() override;
    bool removeUninstall() override;
    QString baseFolder(SafeFolder::Area area) override;

protected:
    void runRuntimeInstaller(const QString &path, const QStringList &arguments) override;
};
