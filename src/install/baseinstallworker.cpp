#include "install/baseinstallworker.h"

#include "install/listedfiles.h"
#include "install/runtimeinstallers.h"
#include "pellmarkconfig.h"
#include "photoshop/basephotoshoputil.h"

#include <QDebug>
#include <QVector>

#include <algorithm>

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

    // One swap per extensions folder: installations that share one copy into one staging
    // folder.
    swaps.clear();
    swapped = false;
    for (const PhotoshopInstall &install : std::as_const(targets)) {
        if (!swapFor(install.extensionsPath))
            swaps.emplace_back(install.extensionsPath);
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
    // What an interrupted run left half swapped is settled first.
    const QSet<QString> previous = FolderSwap::recover(roots, std::exchange(installedFiles, {}));
    planned = PayloadCopier::plannedTargets(targets);
    for (const FolderSwap &swap : swaps) {
        for (const QString &line : swap.journalLines())
            planned.insert(line);
    }
    if (!InstalledFilesJournal::save(folder.handle(), previous + planned)) {
        fail(RunFailure::ListUnsaved, Journal::Keep);
        return;
    }
    InstalledFilesJournal(legacyDataDirNames())
        .remove(folder.handle(), folder.parentHandle(), false); // listed now
    // The earlier installation stays whole until the new one is in place.
    previousLeft = previous;

    if (!installDependencies()) {
        fail(RunFailure::DependencyFailed, Journal::Save);
        return;
    }
    ++progressStep;
    emit progressChanged(progressStep);

    const QString name = QStringLiteral("extension");
    for (int i = 0; i < installations.size(); ++i) {
        const PhotoshopInstall &install = installations.at(i);
        qDebug() << QStringLiteral("Starting installation of %1")
                        .arg(QDir::toNativeSeparators(install.applicationPath));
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
    if (!swapFolders())
        return; // failed there

    // Then what earlier runs wrote elsewhere goes; their files in a replaced application
    // folder went with it.
    QSet<QString> elsewhere;
    QSet<QString> unsettled;
    for (const QString &entry : previous) {
        if (FolderSwap::isJournalLine(entry))
            unsettled.insert(entry);
        else if (std::none_of(swaps.cbegin(), swaps.cend(),
                              [&entry](const FolderSwap &swap) { return swap.holds(entry); }))
            elsewhere.insert(entry);
    }
    for (const FolderSwap &swap : swaps) {
        if (!swap.isSettled()) {
            for (const QString &line : swap.journalLines())
                unsettled.insert(line);
        }
    }
    previousLeft = ListedFiles(roots, folder.handle()).remove(elsewhere) + unsettled;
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
    const QSet<QString> unsettled = rollBackSwaps();
    if (journal == Journal::Save) {
        const DataFolder &folder = openDataFolder();
        // A folder that cannot be put back or removed keeps the journal as it was: it names
        // all of it.
        if (folder.isOpen())
            InstalledFilesJournal::save(
                folder.handle(), installedFiles + previousLeft +
                                     (unsettled.isEmpty() ? unsettled : unsettled + planned));
        releaseDataFolder();
    }
    emit failed();
}

bool BaseInstallWorker::installExtension(const PhotoshopInstall &install, const QString &name,
                                         const QString &extensionsDir)
{
    qDebug() << QStringLiteral("Installing into %1").arg(QDir::toNativeSeparators(extensionsDir));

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
// The staging folder of the extensions folder's swap, made by the first installation that
// copies there; never entered through a link. Invalid, the run failed, when it cannot be had.
SafeFolder BaseInstallWorker::openApplicationFolder(const PhotoshopInstall &install,
                                                    const QString &name,
                                                    const QString &extensionsPath)
{
    roots.addRoot(extensionsPath);
    const SafeFolder *held = roots.open(extensionsPath, true);
    // A run plans its swaps before its journal is saved; a step taken alone plans its own.
    if (held && !swapFor(extensionsPath))
        swaps.emplace_back(extensionsPath);
    FolderSwap *swap = swapFor(extensionsPath);
    if (!held || !swap) {
        qCritical() << QStringLiteral("Unable to use the extensions folder %1").arg(extensionsPath);
        fail(RunFailure::ExtensionsFolderUnsafe, Journal::Save);
        return SafeFolder();
    }
    const SafeFolder &extensions = *held;
    const QString appPath = extensions.filePath(appFolder);

    // A link in place of the application folder goes, or the run fails.
    if (extensions.kind(appFolder) == SafeFolder::Kind::Link) {
        qWarning() << QStringLiteral("Replacing link %1").arg(appPath);
        if (!extensions.removeFile(appFolder)) {
            qCritical() << QStringLiteral("Unable to remove link %1: %2")
                               .arg(appPath, extensions.errorString());
            fail(RunFailure::LinkStays, Journal::Save);
            return SafeFolder();
        }
    }

    // Anything else but a folder there is not this product's: it stays, and the run fails.
    const auto usable = [&extensions] {
        const SafeFolder::Kind kind = extensions.kind(appFolder);
        return kind == SafeFolder::Kind::Missing || kind == SafeFolder::Kind::Folder;
    };
    bool made = usable();
    if (!made) {
        prepareRetry(install.pluginPath);
        made = usable();
    }
    const bool inTheWay = !made;
    if (made && swap->state() == FolderSwap::State::Planned) {
        made = swap->stage(extensions);
        if (!made) {
            prepareRetry(install.pluginPath);
            made = swap->stage(extensions);
        }
    }
    SafeFolder staging = made ? swap->staging(extensions) : SafeFolder();
    if (!staging.isValid()) {
        const QString reason =
            inTheWay ? QStringLiteral("%1 is in the way and no folder")
                           .arg(QDir::toNativeSeparators(extensions.filePath(appFolder)))
                     : extensions.errorString();
        qCritical()
            << QStringLiteral("Failed to create app directory inside %1 dir: %2").arg(name, reason);
        fail(RunFailure::FolderUnmade, Journal::Save);
        return SafeFolder();
    }
    // Its copies are verified where they are, through the run's folders.
    roots.allowFolder(swap->stagingFolderName());
    return staging;
}

FolderSwap *BaseInstallWorker::swapFor(const QString &extensionsPath)
{
    const QString path = QDir::cleanPath(QDir::fromNativeSeparators(extensionsPath));
    for (FolderSwap &swap : swaps) {
        if (swap.extensionsPath().compare(path, SafeFolder::nameCase()) == 0)
            return &swap;
    }
    return nullptr;
}

bool BaseInstallWorker::swapFolders()
{
    for (FolderSwap &swap : swaps) {
        if (swap.state() != FolderSwap::State::Staged)
            continue;
        const SafeFolder *extensions = roots.open(swap.extensionsPath(), false);
        QString held;
        if (!extensions || swap.swap(*extensions, &held) != FolderSwap::Outcome::Swapped) {
            fail(RunFailure::EarlierCopyStays, Journal::Save);
            return false;
        }
        qDebug() << QStringLiteral("Put the new files in place in %1").arg(swap.applicationPath());
    }

    // Every new folder is in place: the list names the files where they are now.
    QSet<QString> moved;
    for (const QString &path : std::as_const(installedFiles)) {
        QString now = path;
        for (const FolderSwap &swap : swaps) {
            const QString staged = swap.stagingPath() + QLatin1Char('/');
            if (path.startsWith(staged, SafeFolder::nameCase())) {
                now = swap.applicationPath() + QLatin1Char('/') + path.mid(staged.size());
                break;
            }
        }
        moved.insert(now);
    }
    installedFiles = moved;
    swapped = true;
    for (FolderSwap &swap : swaps) {
        roots.forgetFolder(swap.stagingFolderName());
        if (swap.state() != FolderSwap::State::Swapped)
            continue;
        cleanedDirs.insert(swap.applicationPath());
        const SafeFolder *extensions = roots.open(swap.extensionsPath(), false);
        bool hadOld = false;
        // What stays of the old folder stays listed, for the next run to remove.
        if (extensions && swap.finish(*extensions, &hadOld) && hadOld)
            qDebug() << QStringLiteral("Cleaned-up %1")
                            .arg(QDir::toNativeSeparators(swap.applicationPath()));
    }
    return true;
}

QSet<QString> BaseInstallWorker::rollBackSwaps()
{
    QSet<QString> unsettled;
    for (FolderSwap &swap : swaps) {
        if (swap.state() == FolderSwap::State::Done)
            continue;
        roots.forgetFolder(swap.stagingFolderName());
        const SafeFolder *extensions = roots.open(swap.extensionsPath(), false);
        // Once the new folders are in place, an old one that could not be removed (partly
        // removed, perhaps) never goes back: it stays listed for the next run.
        if (!swapped && extensions && swap.rollBack(*extensions)) {
            // Its copies went with the staging folder.
            const QString staged = swap.stagingPath() + QLatin1Char('/');
            for (auto it = installedFiles.begin(); it != installedFiles.end();) {
                if (it->startsWith(staged, SafeFolder::nameCase()))
                    it = installedFiles.erase(it);
                else
                    ++it;
            }
        } else {
            for (const QString &line : swap.journalLines())
                unsettled.insert(line);
        }
    }
    return unsettled;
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
    QSet<QString> entries = std::exchange(installedFiles, {});
    if (roots.isEmpty())
        resetRoots();
    // A swap an interrupted install left is settled first; what stays of it stays listed.
    entries = FolderSwap::recover(roots, entries);
    QSet<QString> lines;
    for (auto it = entries.begin(); it != entries.end();) {
        if (FolderSwap::isJournalLine(*it)) {
            lines.insert(*it);
            it = entries.erase(it);
        } else {
            ++it;
        }
    }
    const DataFolder &folder = openDataFolder();
    ListedFiles listed(roots, folder.handle());
    const QSet<QString> left = listed.remove(entries) + lines;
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
