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
    fail(RunFailure::MachineRefused, Journal::Keep);
    return true;
}

QString BaseInstallWorker::machineRefusal()
{
    return QString();
}

void BaseInstallWorker::install(const QList<PhotoshopInstall> &installations)
{
    failure = RunFailure::None;
    if (machineRefused())
        return;
    if (installations.isEmpty()) {
        fail(RunFailure::NoInstallations, Journal::Keep);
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
            fail(RunFailure::ExtensionsFolderUnsafe, Journal::Keep);
            return;
        }
    }

    // Nothing is touched until the list can record what this run is about to write.
    const DataFolder &folder = openDataFolder();
    if (!folder.isOpen()) {
        fail(RunFailure::DataFolderUnusable, Journal::Keep);
        return;
    }
    loadInstalledFiles();
    if (unreadableList) {
        fail(RunFailure::ListUnreadable, Journal::Keep);
        return;
    }
    const QSet<QString> previous = std::exchange(installedFiles, {});
    if (!InstalledFilesJournal::save(folder.handle(),
                                     previous + PayloadCopier::plannedTargets(targets))) {
        fail(RunFailure::ListUnsaved, Journal::Keep);
        return;
    }
    InstalledFilesJournal(legacyDataDirNames())
        .remove(folder.handle(), folder.parentHandle(), false); // listed now
    previousLeft = ListedFiles(roots, folder.handle()).remove(previous);

    if (!installDependencies()) {
        fail(RunFailure::DependencyFailed, Journal::Save);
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
            return; // failed there
    }

    if (!verifyInstalledFiles()) {
        fail(RunFailure::CopyUnverified, Journal::Save);
        return;
    }
    qDebug().noquote() << QStringLiteral("Installation completed");

    progressStep = 3;
    emit progressChanged(progressStep);
    emit stateTextChanged(QStringLiteral("Finishing..."));
    if (!makeUninstall()) {
        fail(RunFailure::UninstallerFailed, Journal::Save);
        return;
    }
    qDebug() << QStringLiteral("Uninstall entry written: HKLM\\%1").arg(DataFolder::uninstallKey());
    // The exact list replaces the journal: what this run wrote, and what earlier runs wrote
    // that could not be removed.
    if (!InstalledFilesJournal::save(folder.handle(), installedFiles + previousLeft)) {
        fail(RunFailure::ListUnsaved, Journal::Keep);
        return;
    }
    emit finished(false);
}

void BaseInstallWorker::uninstall()
{
    failure = RunFailure::None;
    if (machineRefused())
        return;
    emit progressChanged(1);
    resetRoots();
    if (!openDataFolder().isOpen()) {
        fail(RunFailure::DataFolderUnusable, Journal::Keep);
        return;
    }
    installedFiles.clear();
    loadInstalledFiles();
    // What the list names cannot be known: everything stays, the entry too, for another try.
    if (unreadableList) {
        installedFiles.clear();
        fail(RunFailure::ListUnreadable, Journal::Keep);
        return;
    }
    uninstallInstalledFiles();
    // What is still there stays listed, and the entry stays for another try.
    if (!installedFiles.isEmpty()) {
        fail(RunFailure::FileStays, Journal::Keep);
        return;
    }
    if (!removeUninstall()) {
        fail(RunFailure::EntryStays, Journal::Keep);
        return;
    }
    qDebug() << QStringLiteral("Uninstall entry removed: HKLM\\%1").arg(DataFolder::uninstallKey());
    // The product is gone; what stays of the uninstaller is logged, not a failed uninstall.
    // The data folder's uninstaller goes too when another copy of the program uninstalls:
    // that one is not running (its runs hand over, or wait for the run lock).
    Handover notHandedOver;
    Handover &remover = handover ? *handover : notHandedOver;
    if (remover.removeOriginal(data.handle(), DataFolder::uninstallerName()))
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

// Once a run has written, its failure records what is on the disk now: what it wrote, and what
// earlier runs wrote that could not be removed. If even that fails, the journal still names all
// of it. Before that, and in an uninstall (which keeps its own list), the list stays as it is.
void BaseInstallWorker::fail(RunFailure why, Journal journal)
{
    failure = why;
    if (journal == Journal::Save) {
        const DataFolder &folder = openDataFolder();
        if (folder.isOpen())
            InstalledFilesJournal::save(folder.handle(), installedFiles + previousLeft);
        releaseDataFolder();
    }
    emit failed();
}

bool BaseInstallWorker::installExtension(const PhotoshopInstall &install, const QString &name,
                                         const QString &extensionsDir)
{
    qDebug() << QStringLiteral("Installing into %1").arg(extensionsDir);

    const SafeFolder app = openApplicationFolder(install, name, extensionsDir);
    if (!app.isValid())
        return false; // failed there

    if (!installVariants(install, QDir(QStringLiteral(":/multiplatform/") + name), app)) {
        qCritical().noquote() << QStringLiteral("Multiplatform extension files install failed");
        fail(RunFailure::CopyFailed, Journal::Save);
        return false;
    }
    if (!installVariants(install, QDir(QStringLiteral(":/platform/") + name), app)) {
        qCritical() << QStringLiteral("Platform %1 files failed").arg(name);
        fail(RunFailure::CopyFailed, Journal::Save);
        return false;
    }
    return true;
}
// The application folder inside the extensions folder, emptied once per worker or made; never
// entered through a link. Invalid, the run failed, when it cannot be had.
SafeFolder BaseInstallWorker::openApplicationFolder(const PhotoshopInstall &install,
                                                    const QString &name,
                                                    const QString &extensionsPath)
{
    roots.addRoot(extensionsPath);
    const SafeFolder *held = roots.open(extensionsPath, true);
    if (!held) {
        qCritical() << QStringLiteral("Unable to use the extensions folder %1").arg(extensionsPath);
        fail(RunFailure::ExtensionsFolderUnsafe, Journal::Save);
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
            fail(RunFailure::LinkStays, Journal::Save);
            return SafeFolder();
        }
    }

    if (extensions.kind(appFolder) == SafeFolder::Kind::Folder) {
        SafeFolder app = extensions.folder(appFolder);
        const QString path = app.path();
        if (!app.isValid()) {
            qCritical() << QStringLiteral("Failed to cleanup %1 dir").arg(name);
            fail(RunFailure::EarlierCopyStays, Journal::Save);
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
                    fail(RunFailure::EarlierCopyStays, Journal::Save);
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
            qCritical() << QStringLiteral("Failed to create app directory inside %1 dir: %2")
                               .arg(name, extensions.errorString());
            fail(RunFailure::FolderUnmade, Journal::Save);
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
