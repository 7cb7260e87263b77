#include "fakeinstallworker.h"

#include <QFileInfo>

namespace {

// The folder directly inside the temporary folder that holds path, as a QTemporaryDir makes
// it; the temporary folder itself when there is none.
QString temporaryDirOf(const QString &path)
{
    // Read once: a test may point TMPDIR elsewhere for a while.
    static const QString temp = QDir::cleanPath(QDir::tempPath());
    QString folder = QDir::cleanPath(path);
    while (!folder.isEmpty()) {
        const QString parent = QFileInfo(folder).path();
        if (parent == temp)
            return folder;
        if (parent == folder)
            break;
        folder = parent;
    }
    return temp;
}

} // namespace

FakeInstallWorker::FakeInstallWorker(const QString &dataFolder, QObject *parent)
    : BaseInstallWorker(parent)
    , dataFolder(dataFolder)
{
    temporaryDirOf(QString()); // reads the temporary folder before a test moves it
}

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

QString FakeInstallWorker::baseFolder(SafeFolder::Area area)
{
    if (area == SafeFolder::Area::User && userBase.isEmpty())
        return temporaryDirOf(dataFolder);
    return area == SafeFolder::Area::User ? userBase : machineBase;
}
