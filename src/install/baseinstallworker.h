#pragma once

#include "photoshopinstall.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariant>

#include "productroots.h"
#include "safefolder.h"

// The install engine: copies the embedded payload, keeps the installed-files list and runs
// installs and uninstalls. The platform subclass InstallWorker supplies the machine-wide data
// folder, the runtime installers and the uninstall entry.
//
// It runs elevated in folders that standard users can write, so every file operation goes
// through SafeFolder (no link is ever followed or entered), a listed file is removed only inside
// the application folder of an extensions folder that this machine and user resolve, and the
// list is a journal: it names every file that a run may have written before the run writes it.
class BaseInstallWorker : public QObject
{
    Q_OBJECT

public:
    // The largest list that is read: a real one is a few kilobytes.
    static constexpr qint64 maximumListSize = 16 * 1024 * 1024;

    explicit BaseInstallWorker(QObject *parent = nullptr);
    ~BaseInstallWorker() override;

    int progressStep = 0;
    QSet<QString> installedFiles; // absolute "/"-separated paths of every file written
    QSet<QString> cleanedDirs;    // application folders this worker has emptied
    // Comma-separated data folders of earlier products, beside the own data folder.
    QString legacyDataDirs;

    virtual bool installDependencies() = 0;
    // Copies the uninstaller and writes the uninstall entry; false when either failed.
    virtual bool makeUninstall() = 0;
    // The folder that holds "files.txt", made (and protected) when missing; a relative (empty)
    // path when it cannot be determined or used.
    virtual QDir dataDir() = 0;
    // Removes the uninstall entry; false when it is still there.
    virtual bool removeUninstall() = 0;
    virtual bool prepareRetry(const QString &pluginPath) = 0;
    // The extensions folders of this machine's user for every compatible Photoshop
    // generation; the only places, besides a run's own, where listed files are removed.
    virtual QStringList extensionsFolders() = 0;
    // The folder below which "Adobe" lies for this user (User) or for all users (Machine), as
    // the system names it; empty when unknown. Every extensions folder a run acts in must be
    // reached from one of them.
    virtual QString baseFolder(SafeFolder::Area area) = 0;

    bool installExtension(const PhotoshopInstall &install, const QString &name,
                          const QDir &extensionsDir);
    bool installVariants(const PhotoshopInstall &install, const QDir &payloadDir,
                         const SafeFolder &target);
    bool installDir(const QDir &payloadDir, const SafeFolder &target);
    bool installFile(QFile &payloadFile, const SafeFolder &target, const QString &name);
    bool cleanupDir(const SafeFolder &dir);

    // True when at least one list was read. A list that exists but cannot be read in full
    // sets unreadableList.
    bool loadInstalledFiles();
    bool loadInstalledFilesList(const SafeFolder &folder);
    bool saveInstalledFilesList();
    void uninstallInstalledFiles();
    bool unreadableList = false;

    // Why the last run failed, in plain words for the failure page; set before failed().
    QString failureReason;

    // Whether every file copied in this run still holds what was written to it.
    bool verifyInstalledFiles();

signals:
    void progressChanged(int step);
    void finished(bool update);
    void failed();
    void stateTextChanged(const QString &text);

public slots:
    void startInstall(QList<PhotoshopInstall> installations);
    void startUninstall();

protected:
    // Runs the runtime installers found in redistDir, each from a fresh protected folder.
    bool installRuntimes(const QDir &redistDir, bool is64BitWindows);
    // Runs one runtime installer and waits for it; its exit code does not matter.
    virtual void runRuntimeInstaller(const QString &path, const QStringList &arguments) = 0;
    // Removes the uninstallers and folders of earlier products.
    void removeLegacyUninstallers();
    // The product's data folder inside the machine-wide application-data folder: made
    // protected when missing, refused when a link or no folder stands there, taken over when
    // others could change it. A relative (empty) path when there is none.
    static QDir dataFolderIn(const QString &commonAppData);
    // The data folder, opened without links; invalid (and logged) when it cannot be used.
    SafeFolder openDataFolder();
    // Copies the running program into the data folder as the uninstaller; its path in
    // uninstallerPath. False when the copy failed.
    bool copyUninstaller(const SafeFolder &dataFolder, QString *uninstallerPath);
    // HKEY_LOCAL_MACHINE key of the product's uninstall entry.
    static QString uninstallKey();
    // One value of the uninstall entry: a QString is written as REG_SZ, a uint as REG_DWORD.
    struct EntryValue
    {
        QString name;
        QVariant value;
    };
    // The values of the uninstall entry, in the order they are written. The paths as the
    // system spells them; an empty installLocation is left out.
    QList<EntryValue> uninstallEntry(const QString &uninstallerPath,
                                     const QString &installLocation) const;
    // The one application folder this worker installed into; empty when there were several.
    QString installedApplicationFolder() const;

private:
    // A listed path split into the folder a walk starts from and the names below it; false
    // for a path this run must not touch.
    struct ListedPath
    {
        QString root;
        QStringList names; // the application folder, sub-folders, the file
        bool climb = true; // whether emptied folders up to the application folder go too
    };
    bool resolveListedPath(const QString &path, ListedPath *listed) const;
    // The folder that holds a listed file, walked to without links; state tells a missing
    // folder (nothing of it there) from a refused one.
    SafeFolder openListedFolder(const ListedPath &listed, ProductRoots::State *state);
    // Removes the listed files and the folders this empties; answers the entries still there.
    QSet<QString> removeListedFiles(const QSet<QString> &entries);
    bool removeListedFile(const QString &path, const ListedPath &listed);
    // Points the run at this machine's extensions folders.
    void resetRoots();
    // What removeListedFiles() did, for the summary line.
    int removedFiles = 0;
    // Every target path that installing the payload for these installations may write.
    QSet<QString> plannedTargets(const QList<PhotoshopInstall> &installations) const;
    bool saveList(const SafeFolder &dataFolder, const QSet<QString> &entries);
    // Removes the lists of earlier products, and the own one too when asked.
    void removeLists(const SafeFolder &dataFolder, bool ownList);
    SafeFolder openApplicationFolder(const PhotoshopInstall &install, const QString &name,
                                     const QDir &extensionsDir);
    void failInstall();
    QStringList legacyDataDirNames() const;

    QHash<QString, SafeFolder::Digest> copied; // target path -> what was written there
    QHash<QString, qint64> copiedSizes;        // target path -> its size in bytes
    ProductRoots roots;                        // extensions folders of the current run
    QString dataFolderPath;                    // of the current run
    QSet<QString> previousLeft;                // listed files of earlier runs still on disk
};
