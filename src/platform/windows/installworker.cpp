#include "installworker.h"

#include "pellmarkconfig.h"
#include "photoshoputil.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>

#include <windows.h>

#include <shlobj.h>

namespace {

QString machineKey(const QString &key)
{
    return QStringLiteral("HKEY_LOCAL_MACHINE\\") + key;
}

} // namespace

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
    QProcess::execute(path, arguments);
}

QDir InstallWorker::dataDir()
{
    wchar_t path[MAX_PATH] = {};
    if (FAILED(
            SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path))) {
        qCritical() << QStringLiteral("Unable to find the common application data folder");
        return QDir();
    }
    QDir dir(QString::fromWCharArray(path));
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
    if (QFileInfo(target).canonicalFilePath().compare(QFileInfo(self).canonicalFilePath(),
                                                      Qt::CaseInsensitive) != 0) {
        QFile::remove(target);
        QFile::copy(self, target);
    }

    QSettings entry(machineKey(uninstallKey()), QSettings::NativeFormat);
    const auto values = uninstallEntry(QDir::toNativeSeparators(target));
    for (const auto &value : values)
        entry.setValue(value.first, value.second);
    entry.sync();
    if (entry.status() != QSettings::NoError)
        qWarning() << QStringLiteral("Unable to write the uninstall entry");

    removeLegacyUninstallers(dir);
    return true;
}

bool InstallWorker::removeUninstall()
{
    QSettings uninstall(
        machineKey(QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall")),
        QSettings::NativeFormat);
    uninstall.remove(QStringLiteral(PELLMARK_PRODUCT_CODE));
    uninstall.sync();
    return true;
}

bool InstallWorker::prepareRetry(const QString &)
{
    return true;
}
