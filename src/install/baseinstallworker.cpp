#include "baseinstallworker.h"

#include "basephotoshoputil.h"
#include "pellmarkconfig.h"
#include "safefolder.h"

#include <QCoreApplication>
#include <QDate>
#include <QDebug>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

const QString appFolder = QStringLiteral(PELLMARK_APP_FOLDER);
const QString listName = QStringLiteral("files.txt");
const QString uninstallerName = QStringLiteral("uninstall.exe");

const Qt::CaseSensitivity fileNameCase = SafeFolder::nameCase();

// Lines of earlier versions may be in the local 8-bit code page rather than UTF-8. The whole
// line counts: Qt 5 would stop at a NUL byte, leaving a path that the line does not name.
QString decodeListLine(const QByteArray &line)
{
    const QString text = QString::fromUtf8(line.constData(), int(line.size()));
    if (text.toUtf8() == line)
        return text;
    return QString::fromLocal8Bit(line.constData(), int(line.size()));
}

QStringList sorted(const QSet<QString> &set)
{
    QStringList list(set.cbegin(), set.cend());
    std::sort(list.begin(), list.end());
    return list;
}

QString randomSuffix()
{
    return QString::number(QRandomGenerator::system()->generate64(), 36);
}

} // namespace

BaseInstallWorker::BaseInstallWorker(QObject *parent)
    : QObject(parent)
    , legacyDataDirs(QStringLiteral(PELLMARK_LEGACY_DATA_DIRS))
{}

BaseInstallWorker::~BaseInstallWorker() = default;

void BaseInstallWorker::startInstall(QList<PhotoshopInstall> installations)
{
    failureReason.clear();
    if (installations.isEmpty()) {
        failureReason = QStringLiteral("No Photoshop was given to install into.");
        emit failed();
        return;
    }

    progressStep = 0;
    emit progressChanged(progressStep);
    emit stateTextChanged(QStringLiteral("Installing..."));

    installedFiles.clear();
    copied.clear();
    copiedSizes.clear();
    previousLeft.clear();
    resetRoots();
    for (const PhotoshopInstall &install : std::as_const(installations)) {
        if (!install.extensionsPath.isEmpty())
            roots.addRoot(install.extensionsPath);
    }

    // Every extensions folder of the run is reached from its base and judged, and held from
    // now on, before anything is written.
    for (const PhotoshopInstall &install : std::as_const(installations)) {
        if (BasePhotoshopUtil::isCompatible(install) && !install.extensionsPath.isEmpty() &&
            !roots.open(install.extensionsPath, true)) {
            qCritical() << QStringLiteral("Unable to use the extensions folder %1")
                               .arg(install.extensionsPath);
            failureReason = QStringLiteral("An extensions folder could not be used safely.");
            emit failed();
            return;
        }
    }

    // Nothing is touched until the list can record what this run is about to write.
    const SafeFolder data = openDataFolder();
    if (!data.isValid()) {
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
    if (!saveList(data, previous + plannedTargets(installations))) {
        failureReason = QStringLiteral("The list of installed files could not be saved.");
        emit failed();
        return;
    }
    removeLists(data, false); // the journal names their entries now
    previousLeft = removeListedFiles(previous);

    if (!installDependencies()) {
        failureReason = QStringLiteral("A program Pellmark needs could not be installed.");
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
    // The exact list replaces the journal.
    if (!saveList(data, installedFiles)) {
        failureReason = QStringLiteral("The list of installed files could not be saved.");
        emit failed();
        return;
    }
    emit finished(false);
}

void BaseInstallWorker::startUninstall()
{
    failureReason.clear();
    emit progressChanged(1);
    resetRoots();
    const SafeFolder data = openDataFolder();
    if (!data.isValid()) {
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
    emit finished(false);
}

void BaseInstallWorker::resetRoots()
{
    roots.reset(baseFolder(SafeFolder::Area::User), baseFolder(SafeFolder::Area::Machine),
                extensionsFolders());
}

// A failed run records what is on the disk now: what it wrote, and what earlier runs wrote
// that could not be removed. If even that fails, the journal still names all of it.
void BaseInstallWorker::failInstall()
{
    const SafeFolder data = openDataFolder();
    if (data.isValid())
        saveList(data, installedFiles + previousLeft);
    emit failed();
}

bool BaseInstallWorker::installExtension(const PhotoshopInstall &install, const QString &name,
                                         const QDir &extensionsDir)
{
    qDebug() << QStringLiteral("Installing into %1").arg(extensionsDir.absolutePath());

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
                                                    const QString &name, const QDir &extensionsDir)
{
    const QString extensionsPath = extensionsDir.absolutePath();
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
    const QString version = QString::number(install.version);
    const QStringList variants = {
        QStringLiteral("common"), version,
        version + (install.is64Bit ? QStringLiteral("x64") : QStringLiteral("x86"))};
    for (const QString &variant : variants) {
        if (!QFileInfo(payloadDir.filePath(variant)).isDir())
            continue;
        QDir source(payloadDir);
        source.cd(variant);
        if (!installDir(source, target))
            return false;
    }
    return true;
}

bool BaseInstallWorker::installDir(const QDir &payloadDir, const SafeFolder &target)
{
    const QFileInfoList entries =
        payloadDir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        const QString name = entry.fileName();
        if (entry.isDir()) {
            // Made or entered without a link; a file in the way fails the copy.
            const SafeFolder sub = target.makeFolder(name);
            if (!sub.isValid()) {
                qCritical() << QStringLiteral("Unable to install %1").arg(target.filePath(name));
                return false;
            }
            if (!installDir(QDir(entry.absoluteFilePath()), sub))
                return false;
        } else {
            QFile file(entry.absoluteFilePath());
            if (!installFile(file, target, name)) {
                qCritical() << QStringLiteral("Unable to install %1").arg(target.filePath(name));
                return false;
            }
        }
    }
    return true;
}

bool BaseInstallWorker::installFile(QFile &payloadFile, const SafeFolder &target,
                                    const QString &name)
{
    const QString path = target.filePath(name);
    if (target.kind(name) != SafeFolder::Kind::Missing && !target.removeFile(name))
        return false;
    // Listed before it is written: whatever stands there from now on is this product's.
    installedFiles.insert(path);
    if (!payloadFile.open(QIODevice::ReadOnly))
        return false;
    SafeFolder::Digest written;
    const bool ok = target.copyFile(payloadFile, name, &written);
    payloadFile.close();
    if (!ok)
        return false;
    copied.insert(path, written);
    copiedSizes.insert(path, payloadFile.size());
    return true;
}

bool BaseInstallWorker::cleanupDir(const SafeFolder &dir)
{
    QStringList removed;
    const bool ok = dir.removeContents(&removed);
    for (const QString &path : std::as_const(removed)) {
        installedFiles.remove(path);
        copied.remove(path);
        copiedSizes.remove(path);
    }
    return ok;
}

bool BaseInstallWorker::verifyInstalledFiles()
{
    if (roots.isEmpty())
        resetRoots();
    bool ok = true;
    for (auto it = copied.cbegin(); it != copied.cend(); ++it) {
        // Read where it was written: through the run's folders, never through a link.
        ListedPath listed;
        ProductRoots::State state = ProductRoots::State::Refused;
        const SafeFolder folder =
            resolveListedPath(it.key(), &listed) ? openListedFolder(listed, &state) : SafeFolder();
        SafeFolder::Digest read;
        if (!folder.isValid() || !folder.digest(listed.names.last(), &read) || read != it.value()) {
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

SafeFolder BaseInstallWorker::openDataFolder()
{
    const QDir dir = dataDir();
    if (dir.isRelative()) {
        qCritical() << QStringLiteral("Unable to find the data folder");
        dataFolderPath.clear();
        return SafeFolder();
    }
    dataFolderPath = dir.absolutePath();
    const SafeFolder parent = SafeFolder::open(QFileInfo(dataFolderPath).path());
    SafeFolder data = parent.folder(dir.dirName());
    if (!data.isValid()) {
        qCritical() << QStringLiteral("Unable to use the data folder %1: %2")
                           .arg(dataFolderPath, parent.isValid() ? parent.errorString()
                                                                 : QStringLiteral("no parent"));
        return SafeFolder();
    }
    if (!data.isProtected()) {
        qCritical() << QStringLiteral("Unable to use the data folder %1: others can change it")
                           .arg(dataFolderPath);
        return SafeFolder();
    }
    return data;
}

bool BaseInstallWorker::loadInstalledFiles()
{
    unreadableList = false;
    const SafeFolder data = openDataFolder();
    if (!data.isValid())
        return false;
    bool result = loadInstalledFilesList(data);

    const QStringList legacy = legacyDataDirNames();
    if (!legacy.isEmpty()) {
        const bool ownListUnreadable = unreadableList;
        const SafeFolder parent = SafeFolder::open(QFileInfo(data.path()).path());
        for (const QString &name : legacy) {
            const SafeFolder folder = parent.folder(name);
            if (folder.isValid()) {
                if (loadInstalledFilesList(folder))
                    result = true;
            } else {
                qDebug() << QStringLiteral("loadInstalledFiles: Unable to cd into '%1'").arg(name);
            }
        }
        // Others may write beside the data folder: their lists can only add entries.
        unreadableList = ownListUnreadable;
    }
    return result;
}

bool BaseInstallWorker::loadInstalledFilesList(const SafeFolder &folder)
{
    const QString path = folder.filePath(listName);
    QByteArray content;
    switch (folder.readFile(listName, maximumListSize, &content)) {
    case SafeFolder::ReadResult::Ok:
        break;
    case SafeFolder::ReadResult::Missing:
        qDebug() << QStringLiteral("No list of installed files at %1 yet").arg(path);
        return false;
    case SafeFolder::ReadResult::TooLarge:
        qCritical() << QStringLiteral("Unable to read %1: it is larger than %2 bytes")
                           .arg(path)
                           .arg(maximumListSize);
        unreadableList = true;
        return false;
    case SafeFolder::ReadResult::NotAFile:
        qCritical() << QStringLiteral("Unable to read %1: it is not a file").arg(path);
        unreadableList = true;
        return false;
    case SafeFolder::ReadResult::Failed:
        qCritical() << QStringLiteral("Unable to read %1: %2").arg(path, folder.errorString());
        unreadableList = true;
        return false;
    }

    const QList<QByteArray> lines = content.split('\n');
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
    const SafeFolder data = openDataFolder();
    return data.isValid() && saveList(data, installedFiles);
}

bool BaseInstallWorker::saveList(const SafeFolder &dataFolder, const QSet<QString> &entries)
{
    QByteArray content;
    const QStringList paths = sorted(entries);
    for (const QString &path : paths)
        content += path.toUtf8() + '\n';
    if (!dataFolder.replaceFile(listName, content, SafeFolder::Owner::Installer)) {
        qCritical() << QStringLiteral("Unable to save %1: %2")
                           .arg(dataFolder.filePath(listName), dataFolder.errorString());
        return false;
    }
    return true;
}

QSet<QString> BaseInstallWorker::plannedTargets(const QList<PhotoshopInstall> &installations) const
{
    QSet<QString> targets;
    const auto collect = [&targets](const QDir &payload, const QString &target,
                                    auto &self) -> void {
        const QFileInfoList entries =
            payload.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QFileInfo &entry : entries) {
            const QString path = target + QLatin1Char('/') + entry.fileName();
            if (entry.isDir())
                self(QDir(entry.absoluteFilePath()), path, self);
            else
                targets.insert(path);
        }
    };
    for (const PhotoshopInstall &install : installations) {
        if (!BasePhotoshopUtil::isCompatible(install) || install.extensionsPath.isEmpty())
            continue;
        const QString app =
            QDir(install.extensionsPath).absolutePath() + QLatin1Char('/') + appFolder;
        const QString version = QString::number(install.version);
        for (const QString &tree : {QStringLiteral(":/multiplatform/extension"),
                                    QStringLiteral(":/platform/extension")}) {
            for (const QString &variant :
                 {QStringLiteral("common"), version,
                  version + (install.is64Bit ? QStringLiteral("x64") : QStringLiteral("x86"))})
                collect(QDir(tree + QLatin1Char('/') + variant), app, collect);
        }
    }
    return targets;
}

bool BaseInstallWorker::resolveListedPath(const QString &path, ListedPath *listed) const
{
    const QString normal = QDir::fromNativeSeparators(path);
    // No "." or "..", no doubled separator: a listed path is written as the installer made it.
    if (!QDir::isAbsolutePath(normal) || QDir::cleanPath(normal) != normal)
        return false;

    ProductRoots::Listed inRoot;
    if (roots.resolve(normal, &inRoot)) {
        listed->root = inRoot.root;
        listed->names = inRoot.names;
        listed->climb = true;
        return true;
    }
    // The data folder's own files, directly inside it.
    if (!dataFolderPath.isEmpty()) {
        const QFileInfo file(normal);
        if (file.path().compare(dataFolderPath, fileNameCase) == 0) {
            listed->root = dataFolderPath;
            listed->names = QStringList{file.fileName()};
            listed->climb = false;
            return true;
        }
    }
    return false;
}

QSet<QString> BaseInstallWorker::removeListedFiles(const QSet<QString> &entries)
{
    QSet<QString> left;
    const QStringList paths = sorted(entries);
    for (const QString &path : paths) {
        ListedPath listed;
        if (!resolveListedPath(path, &listed)) {
            const QFileInfo info(path);
            if (info.exists() || info.isSymLink())
                qWarning()
                    << QStringLiteral("Not removing %1: not a file of this product").arg(path);
            continue;
        }
        if (!removeListedFile(path, listed))
            left.insert(path);
    }
    return left;
}

SafeFolder BaseInstallWorker::openListedFolder(const ListedPath &listed, ProductRoots::State *state)
{
    SafeFolder folder;
    if (listed.climb) {
        const SafeFolder *root = roots.open(listed.root, false, state);
        if (!root)
            return SafeFolder();
        folder = root->folder(listed.names.first());
    } else {
        folder = SafeFolder::open(listed.root);
        *state = folder.isValid() ? ProductRoots::State::Open : ProductRoots::State::Missing;
        return folder;
    }
    for (int i = 1; folder.isValid() && i + 1 < listed.names.size(); ++i)
        folder = folder.folder(listed.names.at(i));
    if (!folder.isValid())
        *state = ProductRoots::State::Missing;
    return folder;
}

// Walks from the root to the file, entering no link, removes the file through the folder that
// holds it, then the folders this leaves empty (also when an interrupted run removed the file
// already). False when the file is still there.
bool BaseInstallWorker::removeListedFile(const QString &path, const ListedPath &listed)
{
    const SafeFolder *root = nullptr;
    SafeFolder dataRoot;
    if (listed.climb) {
        ProductRoots::State state = ProductRoots::State::Missing;
        root = roots.open(listed.root, false, &state);
        if (!root) {
            if (state == ProductRoots::State::Missing)
                return true; // nothing of the product can be there
            qCritical() << QStringLiteral("Keeping %1 listed: its extensions folder cannot be "
                                          "used safely")
                               .arg(path);
            return false;
        }
    } else {
        dataRoot = SafeFolder::open(listed.root);
        if (!dataRoot.isValid())
            return true;
        root = &dataRoot;
    }

    std::vector<SafeFolder> folders; // below the root, one per name walked
    const auto current = [&]() -> const SafeFolder & {
        return folders.empty() ? *root : folders.back();
    };
    const QString file = listed.names.last();
    bool reached = true;
    for (int i = 0; reached && i + 1 < listed.names.size(); ++i) {
        const QString &name = listed.names.at(i);
        switch (current().kind(name)) {
        case SafeFolder::Kind::Missing:
            reached = false;
            break;
        case SafeFolder::Kind::Folder: {
            SafeFolder next = current().folder(name);
            if (next.isValid()) {
                folders.push_back(std::move(next));
                break;
            }
        }
            [[fallthrough]];
        default:
            qWarning() << QStringLiteral("Not removing %1: not a file of this product").arg(path);
            return true;
        }
    }

    bool removed = true;
    if (reached) {
        switch (current().kind(file)) {
        case SafeFolder::Kind::Missing:
            break;
        case SafeFolder::Kind::File:
            if (current().removeFile(file)) {
                ++removedFiles;
                qDebug() << QStringLiteral("Removed %1").arg(path);
            } else {
                qCritical()
                    << QStringLiteral("Unable to remove %1: %2").arg(path, current().errorString());
                removed = false;
            }
            break;
        default:
            qWarning() << QStringLiteral("Not removing %1: not a file of this product").arg(path);
            return true;
        }
    }

    // Emptied folders go, up to and including the application folder; a folder is closed
    // before it is removed through its parent.
    if (listed.climb) {
        while (!folders.empty()) {
            const int depth = int(folders.size());
            folders.pop_back();
            if (!current().removeFolder(listed.names.at(depth - 1)))
                break;
        }
    }
    return removed;
}

void BaseInstallWorker::uninstallInstalledFiles()
{
    const QSet<QString> entries = std::exchange(installedFiles, {});
    if (roots.isEmpty())
        resetRoots();
    const SafeFolder data = openDataFolder();
    removedFiles = 0;
    const QSet<QString> left = removeListedFiles(entries);
    qDebug() << QStringLiteral("Uninstall removed %1 files; %2 stay listed")
                    .arg(removedFiles)
                    .arg(left.size());
    if (left.isEmpty()) {
        if (data.isValid())
            removeLists(data, true);
    } else if (data.isValid()) {
        // Nothing still on the disk drops out of the list: a later uninstall retries it.
        saveList(data, left);
    }
    installedFiles = left;
    copied.clear();
    copiedSizes.clear();
}

void BaseInstallWorker::removeLists(const SafeFolder &dataFolder, bool ownList)
{
    if (ownList) {
        if (dataFolder.kind(listName) != SafeFolder::Kind::Missing &&
            dataFolder.removeFile(listName))
            qDebug() << QStringLiteral("uninstallInstalledFiles: removed %1")
                            .arg(dataFolder.filePath(listName));
        // Safe only because runs start under the controllers' run lock: no other run's write.
        dataFolder.removeLeftovers(listName);
    }
    const QStringList legacy = legacyDataDirNames();
    if (legacy.isEmpty())
        return;
    const SafeFolder parent = SafeFolder::open(QFileInfo(dataFolder.path()).path());
    for (const QString &name : legacy) {
        const SafeFolder folder = parent.folder(name);
        if (folder.kind(listName) == SafeFolder::Kind::File && folder.removeFile(listName))
            qDebug() << QStringLiteral("uninstallInstalledFiles: removed %1")
                            .arg(folder.filePath(listName));
    }
}

bool BaseInstallWorker::installRuntimes(const QDir &redistDir, bool is64BitWindows)
{
    // A fresh protected folder per run: nobody else can have placed a program there. Without a
    // temporary folder Qt answers an empty path, which would mean the current folder.
    const QString temp = QDir::tempPath();
    const SafeFolder tempFolder =
        QDir::isRelativePath(temp) ? SafeFolder() : SafeFolder::open(temp);
    const QString workName = QStringLiteral(PELLMARK_PRODUCT_CODE "-") + randomSuffix();
    SafeFolder work;
    if (tempFolder.kind(workName) == SafeFolder::Kind::Missing)
        work = tempFolder.makeFolder(workName, SafeFolder::Access::Protected);
    if (!work.isValid() || !work.isProtected() || !work.entries().isEmpty()) {
        qCritical() << QStringLiteral("Unable to create a working folder for runtime installers");
        return false;
    }

    const QString x64Runtime = QStringLiteral("vcredist_x64.exe");
    const int total = is64BitWindows ? 2 : 1;
    const QStringList names =
        redistDir.entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    bool ok = true;
    for (const QString &name : names) {
        if (name == x64Runtime && !is64BitWindows)
            continue;
        ++progressStep;
        emit progressChanged(progressStep);
        emit stateTextChanged(
            QStringLiteral("Installing dependencies (%1/%2)...").arg(progressStep).arg(total));

        QFile source(redistDir.filePath(name));
        if (!source.open(QIODevice::ReadOnly) ||
            !work.copyFile(source, name, nullptr, SafeFolder::Mode::Executable)) {
            qCritical() << QStringLiteral("Unable to copy runtime installer %1").arg(name);
            ok = false;
            break;
        }
        runRuntimeInstaller(work.filePath(name),
                            {QStringLiteral("/q"), QStringLiteral("/norestart")});
        work.removeFile(name);
    }
    work.removeContents();
    work = SafeFolder();
    tempFolder.removeFolder(workName);
    return ok;
}

void BaseInstallWorker::removeLegacyUninstallers()
{
    const QStringList legacy = legacyDataDirNames();
    const QDir data = dataDir();
    if (legacy.isEmpty() || data.isRelative())
        return;
    const SafeFolder parent = SafeFolder::open(QFileInfo(data.absolutePath()).path());
    for (const QString &name : legacy) {
        {
            // Closed again before the folder is removed through its parent.
            const SafeFolder folder = parent.folder(name);
            if (!folder.isValid())
                continue;
            if (folder.kind(uninstallerName) == SafeFolder::Kind::File &&
                folder.removeFile(uninstallerName))
                qDebug() << QStringLiteral("Win32makeUninstall: removed legacy uninstaller '%1'")
                                .arg(folder.filePath(uninstallerName));
        }
        if (!parent.removeFolder(name))
            qWarning()
                << QStringLiteral("Unable to remove legacy dir '%1'").arg(parent.filePath(name));
    }
}

QDir BaseInstallWorker::dataFolderIn(const QString &commonAppData)
{
    if (QDir::isRelativePath(commonAppData))
        return QDir();
    const SafeFolder parent = SafeFolder::open(commonAppData);
    const QString path = QDir(commonAppData).absoluteFilePath(appFolder);
    SafeFolder data;
    switch (parent.kind(appFolder)) {
    case SafeFolder::Kind::Missing:
    case SafeFolder::Kind::Folder:
        data = parent.makeFolder(appFolder, SafeFolder::Access::Protected);
        if (!data.isValid()) {
            qCritical() << QStringLiteral("Unable to create data dir %1: %2")
                               .arg(path, parent.errorString());
            return QDir();
        }
        break;
    case SafeFolder::Kind::Link:
        qCritical() << QStringLiteral("Unable to use the data folder %1: it is a link").arg(path);
        return QDir();
    default:
        qCritical()
            << QStringLiteral("Unable to use the data folder %1: it is not a folder").arg(path);
        return QDir();
    }

    // Standard users may make folders there: one they made, or could change, is taken over
    // before anything in it is read or written, and only the list is kept (it is checked entry
    // by entry); whatever else they put there could be run with the uninstaller.
    if (!data.isProtected()) {
        qWarning()
            << QStringLiteral("Taking over the data folder %1: others could change it").arg(path);
        if (!data.protect()) {
            qCritical() << QStringLiteral("Unable to take over the data folder %1: %2")
                               .arg(path, data.errorString());
            return QDir();
        }
        const QStringList names = data.entries();
        for (const QString &name : names) {
            // The list is read and written anew as the installer's own file: the planted one
            // may have other names, or an owner who could change it later.
            if (name == listName && data.kind(name) == SafeFolder::Kind::File) {
                QByteArray content;
                if (data.readFile(listName, maximumListSize, &content) ==
                        SafeFolder::ReadResult::Ok &&
                    data.replaceFile(listName, content, SafeFolder::Owner::Installer))
                    qWarning() << QStringLiteral("Rewrote %1 as the installer's own")
                                      .arg(data.filePath(listName));
                continue;
            }
            bool removed = false;
            if (data.kind(name) == SafeFolder::Kind::Folder) {
                removed = data.folder(name).removeContents(); // closed again before removal
                removed = removed && data.removeFolder(name);
            } else {
                removed = data.removeFile(name);
            }
            if (removed)
                qWarning() << QStringLiteral("Removed %1 from the data folder").arg(name);
            else
                qCritical() << QStringLiteral("Unable to remove %1 from the data folder").arg(name);
        }
    }
    return QDir(path);
}

bool BaseInstallWorker::copyUninstaller(const SafeFolder &dataFolder, QString *uninstallerPath)
{
    *uninstallerPath = dataFolder.filePath(uninstallerName);
    const QString self = QCoreApplication::applicationFilePath();
    // Replacing the running uninstaller with itself would only delete it.
    if (QFileInfo(*uninstallerPath)
            .canonicalFilePath()
            .compare(QFileInfo(self).canonicalFilePath(), fileNameCase) == 0)
        return true;
    QFile source(self);
    if (!source.open(QIODevice::ReadOnly)) {
        qCritical() << QStringLiteral("Unable to read %1").arg(self);
        return false;
    }
    if ((dataFolder.kind(uninstallerName) != SafeFolder::Kind::Missing &&
         !dataFolder.removeFile(uninstallerName)) ||
        !dataFolder.copyFile(source, uninstallerName, nullptr, SafeFolder::Mode::Executable)) {
        qCritical() << QStringLiteral("Unable to copy the uninstaller to %1: %2")
                           .arg(*uninstallerPath, dataFolder.errorString());
        return false;
    }
    return true;
}

QString BaseInstallWorker::uninstallKey()
{
    return QStringLiteral(
        "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" PELLMARK_PRODUCT_CODE);
}

QList<BaseInstallWorker::EntryValue>
BaseInstallWorker::uninstallEntry(const QString &uninstallerPath,
                                  const QString &installLocation) const
{
    // What this run wrote: the payload copies and the uninstaller, a copy of this program.
    qint64 bytes = QFileInfo(QCoreApplication::applicationFilePath()).size();
    for (const qint64 size : copiedSizes)
        bytes += size;
    const uint kilobytes = uint(std::min<qint64>((bytes + 1023) / 1024, 0xffffffffLL));
    const uint yes = 1;

    QList<EntryValue> values = {
        {QStringLiteral("DisplayName"), QStringLiteral(PELLMARK_PRODUCT_NAME)},
        {QStringLiteral("UninstallString"),
         QStringLiteral("\"%1\" /uninstall").arg(uninstallerPath)},
        {QStringLiteral("DisplayIcon"), uninstallerPath},
        {QStringLiteral("Publisher"), QStringLiteral(PELLMARK_PUBLISHER)},
        {QStringLiteral("DisplayVersion"), QStringLiteral(PELLMARK_PRODUCT_VERSION)},
        {QStringLiteral("QuietUninstallString"),
         QStringLiteral("\"%1\" /uninstall /quiet").arg(uninstallerPath)},
        {QStringLiteral("EstimatedSize"), kilobytes},
        {QStringLiteral("NoModify"), yes},
        {QStringLiteral("NoRepair"), yes},
        {QStringLiteral("InstallDate"), QDate::currentDate().toString(QStringLiteral("yyyyMMdd"))},
        {QStringLiteral("URLInfoAbout"), QStringLiteral(PELLMARK_FAQ_URL)},
        {QStringLiteral("HelpLink"), QStringLiteral("mailto:" PELLMARK_SUPPORT_EMAIL)},
    };
    if (!installLocation.isEmpty())
        values.append({QStringLiteral("InstallLocation"), installLocation});
    return values;
}

QString BaseInstallWorker::installedApplicationFolder() const
{
    // Every application folder of the run is emptied or made by it, and recorded then.
    return cleanedDirs.size() == 1 ? *cleanedDirs.cbegin() : QString();
}
