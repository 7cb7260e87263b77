#include "baseinstallworker.h"

#include "basephotoshoputil.h"
#include "pellmarkconfig.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

const QString appFolder = QStringLiteral(PELLMARK_APP_FOLDER);
const QString listName = QStringLiteral("files.txt");

#ifdef Q_OS_WIN
constexpr Qt::CaseSensitivity fileNameCase = Qt::CaseInsensitive;
#else
constexpr Qt::CaseSensitivity fileNameCase = Qt::CaseSensitive;
#endif

bool isLink(const QFileInfo &info)
{
    return info.isSymbolicLink() || info.isJunction();
}

// Removes a link itself, never what it points to.
bool removeLink(const QString &path)
{
    return QFile::remove(path) || QDir().rmdir(path);
}

// The data folder, or false with a log line when the machine-wide folder is unknown.
bool usableDataDir(const QDir &dir)
{
    if (!dir.isRelative())
        return true;
    qCritical() << QStringLiteral("Unable to find the data folder");
    return false;
}

// Lines of earlier versions may be in the local 8-bit code page rather than UTF-8. The whole
// line counts: Qt 5 would stop at a NUL byte, leaving a path that the line does not name.
QString decodeListLine(const QByteArray &line)
{
    const QString text = QString::fromUtf8(line.constData(), int(line.size()));
    if (text.toUtf8() == line)
        return text;
    return QString::fromLocal8Bit(line.constData(), int(line.size()));
}

bool sameContent(const QString &a, const QString &b)
{
    QFile first(a);
    QFile second(b);
    if (first.size() != second.size() || !first.open(QIODevice::ReadOnly) ||
        !second.open(QIODevice::ReadOnly))
        return false;
    while (!first.atEnd()) {
        if (first.read(64 * 1024) != second.read(64 * 1024))
            return false;
    }
    return true;
}

} // namespace

const QFile::Permissions BaseInstallWorker::installedPermissions =
    QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::WriteGroup |
    QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;

BaseInstallWorker::BaseInstallWorker(QObject *parent)
    : QObject(parent)
    , legacyDataDirs(QStringLiteral(PELLMARK_LEGACY_DATA_DIRS))
{}

BaseInstallWorker::~BaseInstallWorker() = default;

void BaseInstallWorker::startInstall(QList<PhotoshopInstall> installations)
{
    if (installations.isEmpty()) {
        emit failed();
        return;
    }

    progressStep = 0;
    emit progressChanged(progressStep);
    emit stateTextChanged(QStringLiteral("Installing..."));

    loadInstalledFiles();
    uninstallInstalledFiles();
    payloadSources.clear();

    if (!installDependencies()) {
        failInstall();
        return;
    }
    ++progressStep;
    emit progressChanged(progressStep);

    const QString payload = QStringLiteral("extension");
    for (const PhotoshopInstall &install : std::as_const(installations)) {
        qDebug() << QStringLiteral("Starting installation of %1").arg(install.applicationPath);
        if (!BasePhotoshopUtil::isCompatible(install)) {
            qWarning() << QStringLiteral("Skipping old version (%1.%2)")
                              .arg(install.version)
                              .arg(install.minorVersion);
            continue;
        }
        if (install.extensionsPath.isEmpty()) {
            qWarning() << QStringLiteral("Skipping - missing extensions path");
            continue;
        }
        if (!installExtension(install, payload, QDir(install.extensionsPath)))
            return;
    }

    if (!verifyInstalledFiles()) {
        failInstall();
        return;
    }
    qDebug().noquote() << QStringLiteral("Installation completed");

    progressStep = 3;
    emit progressChanged(progressStep);
    emit stateTextChanged(QStringLiteral("Finishing..."));
    makeUninstall();
    saveInstalledFilesList();
    emit finished(false);
}

void BaseInstallWorker::startUninstall()
{
    emit progressChanged(1);
    loadInstalledFiles();
    uninstallInstalledFiles();
    removeUninstall();
    emit finished(false);
}

// A failed run still records what it wrote, so that the next run or the uninstall removes it.
void BaseInstallWorker::failInstall()
{
    saveInstalledFilesList();
    emit failed();
}

bool BaseInstallWorker::installExtension(const PhotoshopInstall &install, const QString &name,
                                         const QDir &extensionsDir)
{
    qDebug() << QStringLiteral("Installing into %1").arg(extensionsDir.absolutePath());

    QDir dir(extensionsDir);
    const QString appPath = dir.filePath(appFolder);
    // A link in place of the application folder would send the clean-up and the copies elsewhere.
    if (isLink(QFileInfo(appPath))) {
        qWarning() << QStringLiteral("Replacing link %1").arg(appPath);
        removeLink(appPath);
    }

    if (QFileInfo(appPath).isDir() && dir.cd(appFolder)) {
        const QString path = dir.absolutePath();
        if (!cleanedDirs.contains(path)) {
            if (cleanupDir(dir)) {
                qDebug() << QStringLiteral("Cleaned-up %1").arg(path);
                cleanedDirs.insert(path);
            } else {
                prepareRetry(install.pluginPath);
                if (!cleanupDir(dir)) {
                    qCritical() << QStringLiteral("Failed to cleanup %1 dir").arg(name);
                    failInstall();
                    return false;
                }
            }
        }
    } else {
        dir.mkdir(appFolder);
        if (!dir.cd(appFolder)) {
            prepareRetry(install.pluginPath);
            dir.mkdir(appFolder);
            if (!dir.cd(appFolder)) {
                qCritical()
                    << QStringLiteral("Failed to create app directory inside %1 dir").arg(name);
                failInstall();
                return false;
            }
        }
    }

    if (!installVariants(install, QDir(QStringLiteral(":/multiplatform/") + name), dir)) {
        qCritical().noquote() << QStringLiteral("Multiplatform extension files install failed");
        failInstall();
        return false;
    }
    if (!installVariants(install, QDir(QStringLiteral(":/platform/") + name), dir)) {
        qCritical() << QStringLiteral("Platform %1 files failed").arg(name);
        failInstall();
        return false;
    }
    return true;
}

bool BaseInstallWorker::installVariants(const PhotoshopInstall &install, const QDir &payloadDir,
                                        const QDir &targetDir)
{
    const QString version = QString::number(install.version);
    const QStringList variants = {
        QStringLiteral("common"), version,
        version + (install.is64Bit ? QStringLiteral("x64") : QStringLiteral("x86"))};
    for (const QString &variant : variants) {
        if (!QFileInfo(payloadDir.filePath(variant)).isDir())
            continue;
        QDir source(payloadDir);
        source.cd(variant);
        if (!installDir(source, targetDir))
            return false;
    }
    return true;
}

bool BaseInstallWorker::installDir(const QDir &payloadDir, const QDir &targetDir)
{
    const QFileInfoList entries =
        payloadDir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo &entry : entries) {
        const QString targetPath = targetDir.filePath(entry.fileName());
        if (entry.isDir()) {
            QDir target(targetDir);
            target.mkpath(entry.fileName());
            // Entering a folder that is not there would spill its files into the parent.
            if (!target.cd(entry.fileName())) {
                qCritical() << QStringLiteral("Unable to install %1").arg(targetPath);
                return false;
            }
            QDir source(payloadDir);
            source.cd(entry.fileName());
            if (!installDir(source, target))
                return false;
        } else {
            QFile file(entry.absoluteFilePath());
            if (!installFile(file, targetPath)) {
                qCritical() << QStringLiteral("Unable to install %1").arg(targetPath);
                return false;
            }
        }
    }
    return true;
}

bool BaseInstallWorker::installFile(QFile &payloadFile, const QString &targetPath)
{
    const QFileInfo target(targetPath);
    if (target.exists() || target.isSymLink()) {
        // A read-only file cannot be deleted on Windows.
        if (!isLink(target))
            QFile::setPermissions(targetPath, installedPermissions);
        QFile::remove(targetPath);
    }
    if (!payloadFile.copy(targetPath))
        return false;
    QFile::setPermissions(targetPath, installedPermissions);
    installedFiles.insert(targetPath);
    payloadSources.insert(targetPath, payloadFile.fileName());
    return true;
}

bool BaseInstallWorker::cleanupDir(const QDir &dir)
{
    QFile::setPermissions(dir.absolutePath(), installedPermissions);
    const QFileInfoList entries = dir.entryInfoList(
        QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo &entry : entries) {
        const QString path = entry.absoluteFilePath();
        if (isLink(entry)) {
            // Only the link goes; what it points to is not the installer's.
            if (!removeLink(path))
                return false;
        } else if (entry.isDir()) {
            cleanupDir(QDir(path));
            dir.rmdir(entry.fileName());
        } else {
            QFile::setPermissions(path, installedPermissions);
            if (!QFile::remove(path))
                return false;
            if (!installedFiles.isEmpty())
                installedFiles.remove(path);
            payloadSources.remove(path);
        }
    }
    return true;
}

bool BaseInstallWorker::verifyInstalledFiles()
{
    bool ok = true;
    for (auto it = payloadSources.cbegin(); it != payloadSources.cend(); ++it) {
        if (!sameContent(it.value(), it.key())) {
            qCritical() << QStringLiteral("Unable to install %1").arg(it.key());
            ok = false;
        }
    }
    return ok;
}

QStringList BaseInstallWorker::legacyDataDirNames() const
{
    return legacyDataDirs.split(QLatin1Char(','), Qt::SkipEmptyParts);
}

bool BaseInstallWorker::loadInstalledFiles()
{
    QDir dir = dataDir();
    if (!usableDataDir(dir))
        return false;
    bool result = loadInstalledFilesList(dir);

    const QStringList legacy = legacyDataDirNames();
    if (!legacy.isEmpty() && dir.cdUp()) {
        for (const QString &name : legacy) {
            if (dir.cd(name)) {
                if (loadInstalledFilesList(dir))
                    result = true;
                dir.cdUp();
            } else {
                qDebug() << QStringLiteral("loadInstalledFiles: Unable to cd into '%1'").arg(name);
            }
        }
    }
    return result;
}

bool BaseInstallWorker::loadInstalledFilesList(const QDir &dir)
{
    const QString path = dir.filePath(listName);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning() << QStringLiteral("loadInstalledFilesList: unable to open '%1'").arg(path);
        return false;
    }
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (QByteArray line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.trimmed().isEmpty())
            continue;
        installedFiles.insert(decodeListLine(line));
    }
    qDebug() << QStringLiteral("loadInstalledFilesList of '%1' succeeded (total files: %2)")
                    .arg(path)
                    .arg(installedFiles.size());
    return true;
}

bool BaseInstallWorker::saveInstalledFilesList()
{
    const QDir dir = dataDir();
    if (!usableDataDir(dir))
        return false;

    QStringList paths(installedFiles.cbegin(), installedFiles.cend());
    std::sort(paths.begin(), paths.end());
    QByteArray content;
    for (const QString &path : std::as_const(paths))
        content += path.toUtf8() + '\n';

    // Written aside and renamed into place, so a crash never leaves half a list.
    QSaveFile file(dir.filePath(listName));
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return false;
    return file.commit();
}

bool BaseInstallWorker::isRemovableInstalledFile(const QString &path)
{
    const QString normal = QDir::fromNativeSeparators(path);
    if (!QDir::isAbsolutePath(normal))
        return false;
    const QStringList segments = normal.split(QLatin1Char('/'));
    if (segments.contains(QStringLiteral(".")) || segments.contains(QStringLiteral("..")))
        return false;

    int app = -1;
    for (int i = segments.size() - 2; i >= 0; --i) {
        if (segments.at(i).compare(appFolder, fileNameCase) == 0) {
            app = i;
            break;
        }
    }
    if (app < 0)
        return false;

    for (int i = app; i < segments.size() - 1; ++i) {
        if (isLink(QFileInfo(segments.mid(0, i + 1).join(QLatin1Char('/')))))
            return false;
    }
    const QFileInfo file(normal);
    return file.isFile() && !isLink(file);
}

void BaseInstallWorker::uninstallInstalledFiles()
{
    for (const QString &path : std::as_const(installedFiles)) {
        const QFileInfo info(path);
        if (!info.exists() && !info.isSymLink())
            continue;
        if (!isRemovableInstalledFile(path)) {
            qWarning() << QStringLiteral("Not removing %1: not a file of this product").arg(path);
            continue;
        }
        if (!QFile::remove(info.absoluteFilePath()))
            qCritical() << QStringLiteral("Unable to remove %1").arg(info.absoluteFilePath());

        // Emptied folders go, up to and including the application folder.
        QDir folder = info.absoluteDir();
        while (true) {
            const QString name = folder.dirName();
            if (!folder.cdUp() || !folder.rmdir(name) || name.compare(appFolder, fileNameCase) == 0)
                break;
        }
    }

    QDir dir = dataDir();
    if (usableDataDir(dir)) {
        if (dir.remove(listName))
            qDebug() << QStringLiteral("uninstallInstalledFiles: removed %1")
                            .arg(dir.filePath(listName));
        const QStringList legacy = legacyDataDirNames();
        if (!legacy.isEmpty() && dir.cdUp()) {
            for (const QString &name : legacy) {
                if (!dir.cd(name))
                    continue;
                if (dir.remove(listName))
                    qDebug() << QStringLiteral("uninstallInstalledFiles: removed %1")
                                    .arg(dir.filePath(listName));
                dir.cdUp();
            }
        }
    }
    installedFiles.clear();
    payloadSources.clear();
}

bool BaseInstallWorker::installRuntimes(const QDir &redistDir, bool is64BitWindows)
{
    // A fresh private folder per run: nobody else can have placed a program there. Without a
    // temporary folder Qt answers an empty path, which would mean the current folder.
    const QString temp = QDir::tempPath();
    std::unique_ptr<QTemporaryDir> work;
    if (!QDir::isRelativePath(temp))
        work = std::make_unique<QTemporaryDir>(
            QDir(temp).filePath(QStringLiteral(PELLMARK_PRODUCT_CODE "-XXXXXX")));
    if (!work || !work->isValid()) {
        qCritical() << QStringLiteral("Unable to create a working folder for runtime installers");
        return false;
    }

    const QString x64Runtime = QStringLiteral("vcredist_x64.exe");
    const int total = is64BitWindows ? 2 : 1;
    const QStringList names =
        redistDir.entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QString &name : names) {
        if (name == x64Runtime && !is64BitWindows)
            continue;
        ++progressStep;
        emit progressChanged(progressStep);
        emit stateTextChanged(
            QStringLiteral("Installing dependencies (%1/%2)...").arg(progressStep).arg(total));

        const QString target = work->filePath(name);
        QFile::remove(target);
        if (!QFile::copy(redistDir.filePath(name), target)) {
            qCritical() << QStringLiteral("Unable to copy runtime installer %1").arg(name);
            return false;
        }
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        runRuntimeInstaller(target, {QStringLiteral("/q"), QStringLiteral("/norestart")});
        QFile::remove(target);
    }
    return true;
}

void BaseInstallWorker::removeLegacyUninstallers(QDir dataFolder) const
{
    const QStringList legacy = legacyDataDirNames();
    if (legacy.isEmpty() || !dataFolder.cdUp())
        return;
    for (const QString &name : legacy) {
        if (!dataFolder.cd(name))
            continue;
        const QString uninstaller = dataFolder.filePath(QStringLiteral("uninstall.exe"));
        if (QFile::remove(uninstaller))
            qDebug() << QStringLiteral("Win32makeUninstall: removed legacy uninstaller '%1'")
                            .arg(uninstaller);
        const QString folder = dataFolder.absolutePath();
        dataFolder.cdUp();
        if (!dataFolder.rmdir(name))
            qWarning() << QStringLiteral("Unable to remove legacy dir '%1'").arg(folder);
    }
}

QDir BaseInstallWorker::dataFolderIn(const QString &commonAppData)
{
    if (QDir::isRelativePath(commonAppData))
        return QDir();
    QDir dir(commonAppData);
    dir.mkpath(appFolder);
    if (!dir.cd(appFolder)) {
        qCritical() << QStringLiteral("Unable to create data dir %1").arg(dir.filePath(appFolder));
        return QDir();
    }
    return dir;
}

QString BaseInstallWorker::copyUninstaller(const QDir &dataFolder)
{
    const QString target = dataFolder.filePath(QStringLiteral("uninstall.exe"));
    const QString self = QCoreApplication::applicationFilePath();
    // Replacing the running uninstaller with itself would only delete it.
    if (QFileInfo(target).canonicalFilePath().compare(QFileInfo(self).canonicalFilePath(),
                                                      fileNameCase) != 0) {
        QFile::remove(target);
        QFile::copy(self, target);
    }
    return target;
}

QString BaseInstallWorker::uninstallKey()
{
    return QStringLiteral(
        "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" PELLMARK_PRODUCT_CODE);
}

QList<QPair<QString, QString>> BaseInstallWorker::uninstallEntry(const QString &uninstallerPath)
{
    return {
        {QStringLiteral("DisplayName"), QStringLiteral(PELLMARK_PRODUCT_NAME)},
        {QStringLiteral("UninstallString"),
         QStringLiteral("\"%1\" /uninstall").arg(uninstallerPath)},
        {QStringLiteral("DisplayIcon"), uninstallerPath},
        {QStringLiteral("Publisher"), QStringLiteral(PELLMARK_PUBLISHER)},
    };
}
