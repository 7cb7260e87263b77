#include "fakeinstallworker.h"

#include <QFileInfo>

FakeInstallWorker::FakeInstallWorker(const QString &dataFolder, QObject *parent)
    : BaseInstallWorker(parent)
    , dataFolder(dataFolder)
{}

bool FakeInstallWorker::installDependencies()
{
    if (gate)
        gate->acquire();
    if (onInstallDependencies)
        onInstallDependencies();
    return installRuntimes(QDir(redistFolder), is64BitWindows);
}

bool FakeInstallWorker::makeUninstall()
{
    ++makeUninstallCalls;
    if (onMakeUninstall)
        onMakeUninstall();
    return uninstallWorks;
}

QDir FakeInstallWorker::dataDir()
{
    return dataFolder.isEmpty() ? QDir() : QDir(dataFolder);
}

bool FakeInstallWorker::removeUninstall()
{
    ++removeUninstallCalls;
    return true;
}

bool FakeInstallWorker::prepareRetry(const QString &pluginPath)
{
    retries.append(pluginPath);
    return true;
}

void FakeInstallWorker::runRuntimeInstaller(const QString &path, const QStringList &arguments)
{
    runtimeRuns.append({path, arguments, QFileInfo(path).isFile()});
}

QStringList FakeInstallWorker::extensionsFolders()
{
    return folders;
}
