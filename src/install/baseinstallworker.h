#pragma once

#include "photoshopinstall.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>

// The install engine: copies the embedded payload, keeps the installed-files list and runs
// installs and uninstalls. The platform subclass InstallWorker supplies the machine-wide data
// folder, the runtime installers and the uninstall entry.
class BaseInstallWorker : public QObject
{
    Q_OBJECT

public:
    // Files and folders the installer writes: rwxrwxr-x.
    static const QFile::Permissions installedPermissions;

    explicit BaseInstallWorker(QObject *parent = nullptr);
    ~BaseInstallWorker() override;

    int progressStep = 0;
    QSet<QString> installedFiles; // absolute "/"-separated paths of every file written
    QSet<QString> cleanedDirs;    // application folders this worker has emptied
    // Comma-separated data folders of earlier products, beside the own data folder.
    QString legacyDataDirs;

    virtual bool installDependencies() = 0;
    virtual bool makeUninstall() = 0;
    // The folder that holds "files.txt"; a relative (empty) path when it cannot be determined.
    virtual QDir dataDir() = 0;
    virtual bool removeUninstall() = 0;
    virtual bool prepareRetry(const QString &pluginPath) = 0;

    bool installExtension(const PhotoshopInstall &install, const QString &name,
                          const QDir &extensionsDir);
    bool installVariants(const PhotoshopInstall &install, const QDir &payloadDir,
                         const QDir &targetDir);
    bool installDir(const QDir &payloadDir, const QDir &targetDir);
    bool installFile(QFile &payloadFile, const QString &targetPath);
    bool cleanupDir(const QDir &dir);

    bool loadInstalledFiles();
    bool loadInstalledFilesList(const QDir &dir);
    bool saveInstalledFilesList();
    void uninstallInstalledFiles();

    // Whether every file copied in this run holds the bytes of its payload file.
    bool verifyInstalledFiles();

    // Whether a listed path is one the installer may delete: a regular file inside an
    // application folder, reached without links.
    static bool isRemovableInstalledFile(const QString &path);

signals:
    void progressChanged(int step);
    void finished(bool update);
    void failed();
    void stateTextChanged(const QString &text);

public slots:
    void startInstall(QList<PhotoshopInstall> installations);
    void startUninstall();

protected:
    // Runs the runtime installers found in redistDir, each from a fresh private folder.
    bool installRuntimes(const QDir &redistDir, bool is64BitWindows);
    // Runs one runtime installer and waits for it; its exit code does not matter.
    virtual void runRuntimeInstaller(const QString &path, const QStringList &arguments) = 0;
    // Removes the uninstallers and folders of earlier products.
    void removeLegacyUninstallers(QDir dataFolder) const;
    // The product's data folder inside the machine-wide application-data folder, made when
    // missing; a relative (empty) path when there is none.
    static QDir dataFolderIn(const QString &commonAppData);
    // Copies the running program into the data folder as the uninstaller; answers its path.
    static QString copyUninstaller(const QDir &dataFolder);
    // HKEY_LOCAL_MACHINE key of the product's uninstall entry.
    static QString uninstallKey();
    // The four values of the uninstall entry, in the order they are written.
    static QList<QPair<QString, QString>> uninstallEntry(const QString &uninstallerPath);

private:
    void failInstall();
    QStringList legacyDataDirNames() const;

    QHash<QString, QString> payloadSources; // target path -> payload file copied there
};
