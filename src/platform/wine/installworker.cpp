#include "installworker.h"

#include "pellmarkconfig.h"
#include "photoshoputil.h"
#include "wineprefix.h"
#include "wineregistry.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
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
    const QString programData =
        prefix.exists() ? prefix.hostPath(prefix.programDataPath()) : QString();
    if (programData.isEmpty())
        return QDir();
    QDir dir(programData);
    dir.mkpath(QStringLiteral(PELLMARK_APP_FOLDER));
    if (!dir.cd(QStringLiteral(PELLMARK_APP_FOLDER))) {
        qCritical() << QStringLiteral("Unable to create data dir %1")
                           .arg(dir.filePath(QStringLiteral(PELLMARK_APP_FOLDER)));
        return QDir();
    }
    return dir;
}

bool InstallWorker::makeUninstall()
{
    const QDir dir = dataDir();
    if (dir.isRelative())
        return true;

    const QString target = dir.filePath(QStringLiteral("uninstall.exe"));
    const QString self = QCoreApplication::applicationFilePath();
    // Replacing the running uninstaller with itself would only delete it.
    if (QFileInfo(target).canonicalFilePath() != QFileInfo(self).canonicalFilePath()) {
        QFile::remove(target);
        QFile::copy(self, target);
    }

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
