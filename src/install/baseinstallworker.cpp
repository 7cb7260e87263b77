#include "install/baseinstallworker.h"

#include "install/listedfiles.h"
#include "install/runtimeinstallers.h"
#include "pellmarkconfig.h"
#include "photoshop/basephotoshoputil.h"

#include <QDebug>
#include <QVector>

#include <utility>

namespace {

const QString appFolder = QStringLiteral(PELLMARK_APP_FOLDER);

} // namespace

BaseInstallWorker::BaseInstallWorker(QObject *parent)
    : QObject(parent)
    , legacyDataDirs(QStringLiteral(PELLMARK_LEGACY_DATA_DIRS))
{}

BaseInstallWorker::~BaseInstallWorker() = default;

// A run resolves and opens the data folder once and holds it until it ends.
void BaseInstallWorker::startInstall(QList<PhotoshopInstall> installations)
{
    inRun = true;
    Handover::removeLeftovers();
    install(installations);
    inRun = false;
    data.close();
}

void BaseInstallWorker::startUninstall()
{
    inRun = true;
    Handover::removeLeftovers();
    uninstall();
    inRun = false;
    data.close();
}

bool BaseInstallWorker::machineRefused()
{
    const QString refusal = machineRefusal();
    if (refusal.isEmpty())
        return false;
    qCritical() << QStringLiteral("Refusing this machine: %1").arg(refusal);
    failureReason = QStringLiteral("Other users could change this machine's system folders.");
    emit failed();
    return true;
}

QString BaseInstallWorker::machineRefusal()
{
    return QString();
}

void BaseInstallWorker::install(const QList<PhotoshopInstall> &installations)
{
    failureReason.clear();
    if (machineRefused())
        return;
    if (installations.isEmpty()) {
        failureReason = QStringLiteral("No Photoshop was given to install into.");
        emit failed();
        return;
    }

    progressStep = 0;
    emit progressChanged(progressStep);
    emit stateTextChanged(QStringLiteral("Installing..."));

    installedFiles.clear();
    payload.clear();
    previousLeft.clear();
    resetRoots();
    for (const PhotoshopInstall &install : installations) {
        if (!install.extensionsPath.isEmpty())
            roots.addRoot(install.extensionsPath);
    }

    // Which installations this run installs into is decided here, once: the compatible ones
    // with an extensions folder. Everything below works on these alone; the others are named
    // in the log where the run comes to them.
    QList<PhotoshopInstall> targets;
    QVector<QString> skipped(installations.size());
    for (int i = 0; i < installations.size(); ++i) {
        const PhotoshopInstall &install = installations.at(i);
        if (!BasePhotoshopUtil::isCompatible(install))
            skipped[i] = QStringLiteral("Skipping old version (%1.%2)")
                             .arg(install.version)
                             .arg(install.minorVersion);
        else if (install.extensionsPath.isEmpty())
            skipped[i] = QStringLiteral("Skipping - missing extensions path");
        else
            targets.append(install);
    }

    // Every extensions folder of the run is reached from its base and judged, and held from
    // now on, before anything is written.
    for (const PhotoshopInstall &install : std::as_const(targets)) {
        if (!roots.open(install.extensionsPath, true)) {
            qCritical() << QStringLiteral("Unable to use the extensions folder %1")
                               .arg(install.extensionsPath);
            failureReason = QStringLiteral("An extensions folder could not be used safely.");
            emit failed();
            return;
        }
    }

    // Nothing is touched until the list can record what this run is about to write.
    const DataFolder &folder = openDataFolder();
    if (!folder.isOpen()) {
        failureReason = QStringLiteral("The data folder could not be used.");
        emit failed();
        return;
    }
    loadInstalledFiles();
    if (unreadableList) {
        failureReason = QStringLiteral("The list of installed files could not be read.");
        emit failed();
        return;
    }
    const QSet<QString> previous = std::exchange(installedFiles, {});
    if (!InstalledFilesJournal::save(folder.handle(),
                                     previous + PayloadCopier::plannedTargets(targets))) {
        failureReason = QStringLiteral("The list of installed files could not be saved.");
        emit failed();
        return;
    }
    InstalledFilesJournal(legacyDataDirNames())
        .remove(folder.handle(), folder.parentHandle(), false); // listed now
    previousLeft = ListedFiles(roots, folder.handle()).remove(previous);

    if (!installDependencies()) {
        failureReason = QStringLiteral("A program Pellmark needs could not be installed.");
        failInstall();
        return;
    }
    ++progressStep;
    emit progressChanged(progressStep);

    const QString name = QStringLiteral("extension");
    for (int i = 0; i < installations.size(); ++i) {
        const PhotoshopInstall &install = installations.at(i);
        qDebug() << QStringLiteral("Starting installation of %1").arg(install.applicationPath);
        if (!skipped.at(i).isEmpty()) {
            qWarning() << skipped.at(i);
            continue;
        }
        if (!installExtension(install, name, install.extensionsPath))
            return; // failureReason set there
    }

    if (!verifyInstalledFiles()) {
        failureReason = QStringLiteral("A copied file does not hold what was written.");
        failInstall();
        return;
    }
    qDebug().noquote() << QStringLiteral("Installation completed");

    progressStep = 3;
    emit progressChanged(progressStep);
    emit stateTextChanged(QStringLiteral("Finishing..."));
    if (!makeUninstall()) {
        failureReason = QStringLiteral("The uninstaller could not be set up.");
        failInstall();
        return;
    }
    // The exact list replaces the journal: what this run wrote, and what earlier runs wrote
    // that could not be removed.
    if (!InstalledFilesJournal::save(folder.handle(), installedFiles + previousLeft)) {
        failureReason = QStringLiteral("The list of installed files could not be saved.");
        emit failed();
        return;
    }
    emit finished(false);
}

void BaseInstallWorker::uninstall()
{
    failureReason.clear();
    if (machineRefused())
        return;
    emit progressChanged(1);
    resetRoots();
    if (!openDataFolder().isOpen()) {
        failureReason = QStringLiteral("The data folder could not be used.");
        emit failed();
        return;
    }
    installedFiles.clear();
    loadInstalledFiles();
    // What the list names cannot be known: everything stays, the entry too, for another try.
    if (unreadableList) {
        installedFiles.clear();
        failureReason = QStringLiteral("The list of installed files could not be read.");
        emit failed();
        return;
    }
    uninstallInstalledFiles();
    // What is still there stays listed, and the entry stays for another try.
    if (!installedFiles.isEmpty()) {
        failureReason = QStringLiteral("A file could not be removed.");
        emit failed();
        return;
    }
    if (!removeUninstall()) {
        failureReason = QStringLiteral("The uninstall entry could not be removed.");
        emit failed();
        return;
    }
    // The product is gone; what stays of the uninstaller is logged, not a failed uninstall.
    if (handover && handover->removeOriginal(data.handle(), DataFolder::uninstallerName()))
        data.removeIfEmpty();
    emit finished(false);
}

bool BaseInstallWorker::installDependencies()
{
    return installRuntimes(QDir(QStringLiteral(":/platform/assets/redist/")), machineIs64Bit());
}

bool BaseInstallWorker::prepareRetry(const QString &)
{
    return true;
}

QStringList BaseInstallWorker::extensionsFolders()
{
    // The machine-wide ones too: an uninstall does not know how the files were installed.
    QStringList folders;
    for (const SafeFolder::Area area : {SafeFolder::Area::User, SafeFolder::Area::Machine})
        folders += BasePhotoshopUtil::compatibleExtensionsFolders(baseFolder(area).path());
    return folders;
}

void BaseInstallWorker::resetRoots()
{
    roots.reset(baseFolder(SafeFolder::Area::User), baseFolder(SafeFolder::Area::Machine),
                extensionsFolders());
}

const DataFolder &BaseInstallWorker::openDataFolder()
{
    if (!inRun || !data.isOpen())
        data.open(dataDir());
    return data;
}

// Outside a run a call lets the data folder go when done: on Windows a held folder cannot be
// removed or renamed.
void BaseInstallWorker::releaseDataFolder()
{
    if (!inRun)
        data.close();
}

// A failed run records what is on the disk now: what it wrote, and what earlier runs wrote
// that could not be removed. If even that fails, the journal still names all of it.
void BaseInstallWorker::failInstall()
{
    const DataFolder &folder = openDataFolder();
    if (folder.isOpen())
        InstalledFilesJournal::save(folder.handle(), installedFiles + previousLeft);
    releaseDataFolder();
    emit failed();
}

bool BaseInstallWorker::installExtension(const PhotoshopInstall &install, const QString &name,
                                         const QString &extensionsDir)
{
    qDebug() << QStringLiteral("Installing into %1").arg(extensionsDir);

    const SafeFolder app = openApplicationFolder(install, name, extensionsDir);
    if (!app.isValid())
        return false; // failureReason set there

    if (!installVariants(install, QDir(QStringLiteral(":/multiplatform/") + name), app)) {
        qCritical().noquote() << QStringLiteral("Multiplatform extension files install failed");
        failureReason = QStringLiteral("The extension's files could not be copied.");
        failInstall();
        return false;
    }
    if (!installVariants(install, QDir(QStringLiteral(":/platform/") + name), app)) {
        qCritical() << QStringLiteral("Platform %1 files failed").arg(name);
        failureReason = QStringLiteral("The extension's files could not be copied.");
        failInstall();
        return false;
    }
    return true;
}
// The application folder inside the extensions folder, emptied once per worker or made; never
// entered through a link. Invalid after failInstall() when it cannot be had.
SafeFolder BaseInstallWorker::openApplicationFolder(const PhotoshopInstall &install,
                                                    const QString &name,
                                                    const QString &extensionsPath)
{
    roots.addRoot(extensionsPath);
    const SafeFolder *held = roots.open(extensionsPath, true);
    if (!held) {
        qCritical() << QStringLiteral("Unable to use the extensions folder %1").arg(extensionsPath);
        failureReason = QStringLiteral("An extensions folder could not be used safely.");
        failInstall();
        return SafeFolder();
    }
    const SafeFolder &extensions = *held;
    const QString appPath = extensions.filePath(appFolder);

    // A link in place of the application folder would send the clean-up and the copies
    // elsewhere: it goes, or the run fails.
    if (extensions.kind(appFolder) == SafeFolder::Kind::Link) {
        qWarning() << QStringLiteral("Replacing link %1").arg(appPath);
        if (!extensions.removeFile(appFolder)) {
            qCritical() << QStringLiteral("Unable to remove link %1: %2")
                               .arg(appPath, extensions.errorString());
            failureReason = QStringLiteral("A link in the extensions folder could not be removed.");
            failInstall();
            return SafeFolder();
        }
    }

    if (extensions.kind(appFolder) == SafeFolder::Kind::Folder) {
        SafeFolder app = extensions.folder(appFolder);
        const QString path = app.path();
        if (!app.isValid()) {
            qCritical() << QStringLiteral("Failed to cleanup %1 dir").arg(name);
            failureReason =
                QStringLiteral("The earlier copy of the extension could not be removed.");
            failInstall();
            return SafeFolder();
        }
        if (!cleanedDirs.contains(path)) {
            if (cleanupDir(app)) {
                qDebug() << QStringLiteral("Cleaned-up %1").arg(path);
                cleanedDirs.insert(path);
            } else {
                prepareRetry(install.pluginPath);
                if (!cleanupDir(app)) {
                    qCritical() << QStringLiteral("Failed to cleanup %1 dir").arg(name);
                    failureReason =
                        QStringLiteral("The earlier copy of the extension could not be removed.");
                    failInstall();
                    return SafeFolder();
                }
            }
        }
        return app;
    }

    SafeFolder app = extensions.makeFolder(appFolder);
    if (!app.isValid()) {
        prepareRetry(install.pluginPath);
        app = extensions.makeFolder(appFolder);
        if (!app.isValid()) {
            qCritical() << QStringLiteral("Failed to create app directory inside %1 dir").arg(name);
            failureReason = QStringLiteral("The extension's folder could not be made.");
            failInstall();
            return SafeFolder();
        }
    }
    // Made empty by this run: another installation sharing it copies into it as it is.
    cleanedDirs.insert(app.path());
    return app;
}

bool BaseInstallWorker::installVariants(const PhotoshopInstall &install, const QDir &payloadDir,
                                        const SafeFolder &target)
{
    return payload.installVariants(install, payloadDir, target);
}

bool BaseInstallWorker::installDir(const QDir &payloadDir, const SafeFolder &target)
{
    return payload.installDir(payloadDir, target);
}

bool BaseInstallWorker::installFile(QFile &payloadFile, const SafeFolder &target,
                                    const QString &name)
{
    return payload.installFile(payloadFile, target, name);
}

bool BaseInstallWorker::cleanupDir(const SafeFolder &dir)
{
    return payload.cleanupDir(dir);
}

bool BaseInstallWorker::verifyInstalledFiles()
{
    if (roots.isEmpty())
        resetRoots();
    return payload.verify(ListedFiles(roots, data.handle()));
}

QStringList BaseInstallWorker::legacyDataDirNames() const
{
    return legacyDataDirs.split(QLatin1Char(','), Qt::SkipEmptyParts);
}

bool BaseInstallWorker::loadInstalledFiles()
{
    unreadableList = false;
    const DataFolder &folder = openDataFolder();
    const bool result = folder.isOpen() && InstalledFilesJournal(legacyDataDirNames())
                                               .load(folder.handle(), folder.parentHandle(),
                                                     &installedFiles, &unreadableList);
    releaseDataFolder();
    return result;
}

bool BaseInstallWorker::loadInstalledFilesList(const SafeFolder &folder)
{
    return InstalledFilesJournal::loadList(folder, &installedFiles, &unreadableList);
}

bool BaseInstallWorker::saveInstalledFilesList()
{
    const DataFolder &folder = openDataFolder();
    const bool result =
        folder.isOpen() && InstalledFilesJournal::save(folder.handle(), installedFiles);
    releaseDataFolder();
    return result;
}

void BaseInstallWorker::uninstallInstalledFiles()
{
    const QSet<QString> entries = std::exchange(installedFiles, {});
    if (roots.isEmpty())
        resetRoots();
    const DataFolder &folder = openDataFolder();
    ListedFiles listed(roots, folder.handle());
    const QSet<QString> left = listed.remove(entries);
    qDebug() << QStringLiteral("Uninstall removed %1 files; %2 stay listed")
                    .arg(listed.removedFiles())
                    .arg(left.size());
    if (left.isEmpty()) {
        if (folder.isOpen())
            InstalledFilesJournal(legacyDataDirNames())
                .remove(folder.handle(), folder.parentHandle(), true);
    } else if (folder.isOpen()) {
        // Nothing still on the disk drops out of the list: a later uninstall retries it.
        InstalledFilesJournal::save(folder.handle(), left);
    }
    installedFiles = left;
    payload.clear();
    releaseDataFolder();
}

bool BaseInstallWorker::installRuntimes(const QDir &redistDir, bool is64BitWindows)
{
    return RuntimeInstallers::install(
        redistDir, is64BitWindows,
        [this](int total) {
            ++progressStep;
            emit progressChanged(progressStep);
            emit stateTextChanged(
                QStringLiteral("Installing dependencies (%1/%2)...").arg(progressStep).arg(total));
        },
        [this](const QString &path, const QStringList &arguments) {
            runRuntimeInstaller(path, arguments);
        });
}

void BaseInstallWorker::removeLegacyUninstallers()
{
    openDataFolder().removeLegacyFolders(legacyDataDirNames());
    releaseDataFolder();
}

QList<DataFolder::EntryValue>
BaseInstallWorker::uninstallEntry(const QString &uninstallerPath,
                                  const std::function<QString(const QString &)> &systemPath) const
{
    // One application folder is where the product lives; with several there is none to name.
    const QString location =
        cleanedDirs.size() == 1 ? systemPath(*cleanedDirs.cbegin()) : QString();
    return DataFolder::uninstallEntry(uninstallerPath, location, payload.writtenBytes());
}
