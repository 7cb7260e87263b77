#pragma once

#include "photoshop/basephotoshoputil.h"

#include <atomic>

// A machine without Photoshop registry entries: the installations are what the test puts into
// the list, Photoshop runs while `running` is set, the file dialog answers `chosenFile`, every
// Photoshop.exe reports version `fileVersion`, launches are recorded.
class FakePhotoshopUtil : public BasePhotoshopUtil
{
    Q_OBJECT

public:
    explicit FakePhotoshopUtil(const QString &appDataFolder = QString(), QObject *parent = nullptr);

    std::atomic<bool> running{false};
    std::atomic<int> runningTests{0};
    QString appDataFolder;
    QString chosenFile;
    int fileVersion = 16;
    int dialogs = 0;
    QList<PhotoshopInstall> launched;

    bool launch(const PhotoshopInstall &install) override;
    QString userAppDataDir() override;
    QString commonFilesDir() override;
    bool is64BitWindows() override;
    QString windowsVersion() override;
    bool readRegistrySubKeys(const QString &key, quint32 view, QStringList *names) override;
    bool readRegistryString(const QString &key, const QString &name, QString *result,
                            quint32 view) override;
    VersionInfo readFileVersion(const QString &path, int *major, int *minor) override;
    bool readBinaryType(const QString &path, quint32 *type) override;
    QStringList runningProcessNames() override;
    QString programFilesDir() override;
    QString fileSystemPath(const QString &registryPath) override;

protected:
    QString askForPhotoshopExe(QWidget *parent, const QString &startDir) override;
};
