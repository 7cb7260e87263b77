#include "platform/windows/installworker.h"

#include "install/datafolder.h"
#include "pellmarkconfig.h"
#include "platform/windows/knownfolders.h"
#include "platform/windows/photoshoputil.h"
#include "system/safefolder.h"

#include <QDebug>
#include <QProcess>
#include <QSettings>

#include <windows.h>

#include <shlobj.h>

namespace {

QString machineKey(const QString &key)
{
    return QStringLiteral("HKEY_LOCAL_MACHINE\\") + key;
}

// Whether the key exists in the 32-bit view.
bool hasKey(const QString &key)
{
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.toStdWString().c_str(), 0,
                      KEY_QUERY_VALUE | KEY_WOW64_32KEY, &handle) != ERROR_SUCCESS)
        return false;
    RegCloseKey(handle);
    return true;
}

} // namespace

InstallWorker::InstallWorker(const Machine &machine, QObject *parent)
    : BaseInstallWorker(parent)
{
    Q_UNUSED(machine)
}

bool InstallWorker::machineIs64Bit()
{
    return PhotoshopUtil::machineIs64BitWindows();
}

void InstallWorker::runRuntimeInstaller(const QString &path, const QStringList &arguments)
{
    QProcess::execute(path, arguments);
}

DataFolder::Place InstallWorker::dataDir()
{
    const QString programData = KnownFolders::commonAppData();
    if (programData.isEmpty()) {
        qCritical() << QStringLiteral("Unable to find the common application data folder");
        return {};
    }
    // ProgramData belongs to the system and administrators; held from now on.
    return {SafeFolder::open(programData), QStringLiteral(PELLMARK_APP_FOLDER)};
}

bool InstallWorker::makeUninstall()
{
    const DataFolder &data = openDataFolder();
    QString target;
    if (!data.isOpen() || !data.copyUninstaller(&target))
        return false;

    // The 32-bit view, where the 32-bit product has always had its entry, whatever this build is.
    QSettings entry(machineKey(DataFolder::uninstallKey()), QSettings::Registry32Format);
    const auto values = uninstallEntry(QDir::toNativeSeparators(target), [](const QString &path) {
        return QDir::toNativeSeparators(path);
    });
    // QSettings writes a QString as REG_SZ and a number as REG_DWORD.
    for (const auto &value : values)
        entry.setValue(value.name, value.value);
    entry.sync();
    if (entry.status() != QSettings::NoError || !hasKey(DataFolder::uninstallKey())) {
        qCritical() << QStringLiteral("Unable to write the uninstall entry");
        return false;
    }

    removeLegacyUninstallers();
    return true;
}

bool InstallWorker::removeUninstall()
{
    // Removing the product's group from the Uninstall key deletes the key with all its values.
    const QString key = DataFolder::uninstallKey();
    const int slash = key.lastIndexOf(QLatin1Char('\\'));
    QSettings uninstall(machineKey(key.left(slash)), QSettings::Registry32Format);
    uninstall.remove(key.mid(slash + 1));
    uninstall.sync();
    if (hasKey(key)) {
        qCritical() << QStringLiteral("Unable to remove the uninstall entry");
        return false;
    }
    return true;
}

BaseFolder InstallWorker::baseFolder(SafeFolder::Area area)
{
    return BaseFolder::open(area == SafeFolder::Area::User ? KnownFolders::userAppData()
                                                           : KnownFolders::commonFiles(),
                            area);
}

std::unique_ptr<RunLock> InstallWorker::newRunLock()
{
    // A mutex in the global namespace, so that runs in every session of the machine meet it.
    return std::make_unique<RunLock>(SafeFolder(),
                                     QStringLiteral("Global\\" PELLMARK_PRODUCT_CODE ".run"));
}
