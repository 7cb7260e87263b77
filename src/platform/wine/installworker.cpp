#include "installworker.h"

#include "photoshoputil.h"
#include "wineprefix.h"
#include "wineregistry.h"

#include <QDebug>
#include <QProcess>
#include <QStandardPaths>

InstallWorker::InstallWorker(QObject *parent)
    : BaseInstallWorker(parent)
{}

bool InstallWorker::installDependencies()
{
    return installRuntimes(QDir(QStringLiteral(":/platform/assets/redist/")),
                           PhotoshopUtil::isWow64());
}

void InstallWorker::runRuntimeInstaller(const QString &path, const QStringList &arguments)
{
    const QString wine = QStandardPaths::findExecutable(QStringLiteral("wine"));
    if (wine.isEmpty()) {
        qWarning() << QStringLiteral("Unable to run %1: wine is not installed").arg(path);
        return;
    }
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("WINEPREFIX"), WinePrefix().path());
    process.setProcessEnvironment(environment);
    process.start(wine, QStringList(path) + arguments);
    process.waitForFinished(-1);
}

QDir InstallWorker::dataDir()
{
    const WinePrefix prefix;
    return dataFolderIn(prefix.exists() ? prefix.hostPath(prefix.programDataPath()) : QString());
}

bool InstallWorker::makeUninstall()
{
    const QDir dir = dataDir();
    if (dir.isRelative())
        return true;
    const QString target = copyUninstaller(dir);

    const WinePrefix prefix;
    QString windowsTarget = prefix.windowsPath(target);
    if (windowsTarget.isEmpty())
        windowsTarget = QDir::toNativeSeparators(target);

    WineRegistry machine;
    if (machine.load(prefix.systemRegistryPath())) {
        const QString key = prefix.wow64Key(uninstallKey());
        const auto values = uninstallEntry(windowsTarget);
        for (const auto &value : values)
            machine.setString(key, value.first, value.second);
        if (!machine.save())
            qWarning()
                << QStringLiteral("Unable to write the uninstall entry to %1").arg(machine.path());
    }

    removeLegacyUninstallers(dir);
    return true;
}

bool InstallWorker::removeUninstall()
{
    const WinePrefix prefix;
    WineRegistry machine;
    if (machine.load(prefix.systemRegistryPath()) &&
        machine.removeKey(prefix.wow64Key(uninstallKey())) && !machine.save())
        qWarning()
            << QStringLiteral("Unable to remove the uninstall entry from %1").arg(machine.path());
    return true;
}

bool InstallWorker::prepareRetry(const QString &)
{
    return true;
}
