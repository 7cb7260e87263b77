#pragma once

#include "photoshop/photoshopinstall.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "install/datafolder.h"
#include "install/folderswap.h"
#include "install/handover.h"
#include "install/installedfilesjournal.h"
#include "install/payloadcopier.h"
#include "install/productroots.h"
#include "install/runfailure.h"
#include "system/basefolder.h"
#include "system/runlock.h"
#include "system/safefolder.h"

// The install engine: runs installs and uninstalls, handing each job to a class of its own (the
// journal, the data folder, the listed-file rule, the payload copy, the runtime installers). The
// platform subclass InstallWorker supplies the machine's folders, the entry's storage and how a
// runtime installer runs.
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
    static constexpr qint64 maximumListSize = InstalledFilesJournal::maximumSize;

    explicit BaseInstallWorker(QObject *parent = nullptr);
    ~BaseInstallWorker() override;

    int progressStep = 0;
    QSet<QString> installedFiles; // absolute "/"-separated paths of every file written
    QSet<QString> cleanedDirs;    // application folders this worker has emptied
    // Comma-separated data folders of earlier products, beside the own data folder.
    QString legacyDataDirs;
    // Set in an uninstall's hand-over copy: the data folder's uninstaller and the folder go too.
    Handover *handover = nullptr;

    // Runs the runtime installers the payload carries for this machine (none in the product's).
    virtual bool installDependencies();
    // Whether the machine is 64-bit Windows (a 64-bit Wine prefix), which takes the x64 runtime.
    virtual bool machineIs64Bit() = 0;
    // Copies the uninstaller and writes the uninstall entry; false when either failed.
    virtual bool makeUninstall() = 0;
    // Where the folder that holds "files.txt" lies: the machine-wide application-data folder,
    // held and reached without links (invalid when unknown), and its name there. A run asks
    // once and holds the folder, made (and protected) when missing.
    virtual DataFolder::Place dataDir() = 0;
    // Removes the uninstall entry; false when it is still there.
    virtual bool removeUninstall() = 0;
    // Readies a second try at the application folder; nothing to do by default.
    virtual bool prepareRetry(const QString &pluginPath);
    // The extensions folders of this machine's user for every compatible Photoshop
    // generation; the only places, besides a run's own, where listed files are removed. By
    // default those below both base folders.
    virtual QStringList extensionsFolders();
    // The folder below which "Adobe" lies for this user (User) or for all users (Machine),
    // opened and judged as a base of its area (an empty path when unknown). Every extensions
    // folder a run acts in must be reached from one of them.
    virtual BaseFolder baseFolder(SafeFolder::Area area) = 0;
    // Why this machine may not be acted on at all (an elevated run on a machine that is not an
    // administrator's); empty when it may. A run fails at its start with it.
    virtual QString machineRefusal();
    // The lock that keeps runs on this machine one at a time, for the controllers to hold.
    virtual std::unique_ptr<RunLock> newRunLock() = 0;

    bool installExtension(const PhotoshopInstall &install, const QString &name,
                          const QString &extensionsDir);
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
    // Why the last run failed; set before failed().
    RunFailure failure = RunFailure::None;

    // Whether every file copied in this run still holds what was written to it.
    bool verifyInstalledFiles();
    // Puts every staged application folder in place, then removes the old ones; false (the run
    // failed, each old folder back) when one cannot be put in place.
    bool swapFolders();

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
    // The data folder: within a run the one opened for it, otherwise opened anew from
    // dataDir() and held until releaseDataFolder(); not open (and logged) when it cannot be used.
    const DataFolder &openDataFolder();
    void releaseDataFolder();
    // The values of the uninstall entry for this run, as DataFolder::uninstallEntry() gives
    // them; uninstallerPath and the install location as the system spells its paths.
    QList<DataFolder::EntryValue>
    uninstallEntry(const QString &uninstallerPath,
                   const std::function<QString(const QString &)> &systemPath) const;

private:
    // The runs themselves; startInstall() and startUninstall() scope the run around them.
    void install(const QList<PhotoshopInstall> &installations);
    void uninstall();
    // Points the run at this machine's extensions folders.
    void resetRoots();
    // Fails the run when the machine may not be acted on (machineRefusal()).
    bool machineRefused();
    SafeFolder openApplicationFolder(const PhotoshopInstall &install, const QString &name,
                                     const QString &extensionsDir);
    // Whether a failing run saves what is on the disk as the list first.
    enum class Journal { Keep, Save };
    // Ends a run that failed, for that reason: the one way a run fails.
    void fail(RunFailure why, Journal journal);
    QStringList legacyDataDirNames() const;
    // The swap of the application folder in that extensions folder; null when none is planned.
    FolderSwap *swapFor(const QString &extensionsPath);
    // Puts every old application folder back and removes the staging folders; answers the
    // journal's lines of what stays.
    QSet<QString> rollBackSwaps();

    PayloadCopier payload{installedFiles};
    ProductRoots roots; // extensions folders of the current run
    DataFolder data;    // of the current run
    bool inRun = false;
    QSet<QString> previousLeft;    // listed files of earlier runs still on disk
    QSet<QString> planned;         // every path this run may write, as its journal names them
    std::vector<FolderSwap> swaps; // one per extensions folder this run installs into
    bool swapped = false;          // every new folder in place: none goes back
};
