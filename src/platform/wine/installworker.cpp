#include "platform/wine/installworker.h"

#include "install/datafolder.h"
#include "platform/wine/pefile.h"
#include "platform/wine/photoshoputil.h"
#include "platform/wine/wineloader.h"
#include "platform/wine/wineprefix.h"
#include "platform/wine/wineregistry.h"
#include "system/safefolder.h"

#include <QDebug>
#include <QFileInfo>
#include <QProcess>

InstallWorker::InstallWorker(QObject *parent)
    : BaseInstallWorker(parent)
{}

bool InstallWorker::installDependencies()
{
    return installRuntimes(QDir(QStringLiteral(":/platform/assets/redist/")),
                           PhotoshopUtil::machineIs64BitWindows());
}

void InstallWorker::runRuntimeInstaller(const QString &path, const QStringList &arguments)
{
    quint32 type = 0;
    const bool is64Bit =
        PeFile::readBinaryType(path, &type) && type == BasePhotoshopUtil::Scs64BitBinary;
    const QString wine = WineLoader::find(is64Bit);
    if (wine.isEmpty()) {
        qWarning()
            << QStringLiteral("Unable to run %1: no Wine on this machine can run it").arg(path);
        return;
    }
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("WINEPREFIX"), WinePrefix().path());
    if (QFileInfo(wine).fileName() == QLatin1String("wine64"))
        environment.insert(QStringLiteral("WINELOADER"), wine);
    process.setProcessEnvironment(environment);
    process.start(wine, QStringList(path) + arguments);
    process.waitForFinished(-1);
}

QDir InstallWorker::dataDir()
{
    const WinePrefix prefix;
    return DataFolder::makeIn(prefix.exists() ? prefix.hostPath(prefix.programDataPath())
                                              : QString());
}

bool InstallWorker::makeUninstall()
{
    const DataFolder &data = openDataFolder();
    QString target;
    if (!data.isOpen() || !data.copyUninstaller(&target))
        return false;

    const WinePrefix prefix;
    QString windowsTarget = prefix.windowsPath(target);
    if (windowsTarget.isEmpty())
        windowsTarget = QDir::toNativeSeparators(target);

    WineRegistry machine;
    if (!machine.load(prefix.systemRegistryPath())) {
        qCritical() << QStringLiteral("Unable to write the uninstall entry: %1 cannot be read")
                           .arg(prefix.systemRegistryPath());
        return false;
    }
    const QString key = prefix.wow64Key(DataFolder::uninstallKey());
    const auto values = uninstallEntry(
        windowsTarget, [&prefix](const QString &path) { return prefix.windowsPath(path); });
    for (const auto &value : values) {
        if (value.value.userType() == QMetaType::UInt)
            machine.setDword(key, value.name, value.value.toUInt());
        else
            machine.setString(key, value.name, value.value.toString());
    }
    if (!machine.save()) {
        qCritical()
            << QStringLiteral("Unable to write the uninstall entry to %1").arg(machine.path());
        return false;
    }

    removeLegacyUninstallers();
    return true;
}

bool InstallWorker::removeUninstall()
{
    const WinePrefix prefix;
    WineRegistry machine;
    if (!machine.load(prefix.systemRegistryPath())) {
        qCritical() << QStringLiteral("Unable to remove the uninstall entry: %1 cannot be read")
                           .arg(prefix.systemRegistryPath());
        return false;
    }
    const QString key = prefix.wow64Key(DataFolder::uninstallKey());
    if (!machine.hasKey(key))
        return true;
    if (!machine.removeKey(key) || !machine.save()) {
        qCritical()
            << QStringLiteral("Unable to remove the uninstall entry from %1").arg(machine.path());
        return false;
    }
    return true;
}

QString InstallWorker::baseFolder(SafeFolder::Area area)
{
    PhotoshopUtil util;
    const QDir folder =
        area == SafeFolder::Area::User ? util.userAppDataDir() : util.commonFilesDir();
    return folder.isRelative() ? QString() : folder.absolutePath();
}
