#include "fakeinstallworker.h"

#include <QCoreApplication>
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
    return installRuntimes(QDir(redistFolder), is64BitWindows) && dependenciesWork;
}

bool FakeInstallWorker::makeUninstall()
{
    ++makeUninstallCalls;
    if (onMakeUninstall)
        onMakeUninstall();
    return uninstallWorks;
}

DataFolder::Place FakeInstallWorker::dataDir()
{
    if (dataFolder.isEmpty())
        return {};
    const QFileInfo folder(dataFolder);
    return {SafeFolder::open(folder.absolutePath()), folder.fileName()};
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

BaseFolder FakeInstallWorker::baseFolder(SafeFolder::Area area)
{
    QString path = area == SafeFolder::Area::User ? userBase : machineBase;
    if (area == SafeFolder::Area::User && userBase.isEmpty())
        path = temporaryDirOf(dataFolder);
    return BaseFolder::open(path, area, area == SafeFolder::Area::User ? trustedUser : -1);
}

std::unique_ptr<RunLock> FakeInstallWorker::newRunLock()
{
    const QString folder = !lockFolder.isEmpty() ? lockFolder
                           : dataFolder.isEmpty() ? temporaryDirOf(QString())
                                                  : QFileInfo(dataFolder).absolutePath();
    return std::make_unique<RunLock>(SafeFolder::open(folder), lockName());
}

QString FakeInstallWorker::lockName()
{
#ifdef Q_OS_WIN
    // Tests that run at once must not meet each other's, nor a real installer's.
    return QStringLiteral("Local\\pellmark-test-%1.run").arg(QCoreApplication::applicationPid());
#else
    return QStringLiteral(".pellmark.lock");
#endif
}
