#pragma once

#include "install/baseinstallworker.h"

#include <QSemaphore>
#include <QStringList>

#include <functional>

// An install worker whose machine-wide side is a folder of the test's and a few counters.
class FakeInstallWorker : public BaseInstallWorker
{
    Q_OBJECT

public:
    // dataFolder holds "files.txt"; an empty one stands for a data folder that cannot be found.
    explicit FakeInstallWorker(const QString &dataFolder, QObject *parent = nullptr);

    bool installDependencies() override;
    bool machineIs64Bit() override { return is64BitWindows; }
    bool makeUninstall() override;
    DataFolder::Place dataDir() override;
    bool removeUninstall() override;
    bool prepareRetry(const QString &pluginPath) override;
    QStringList extensionsFolders() override;
    BaseFolder baseFolder(SafeFolder::Area area) override;
    std::unique_ptr<RunLock> newRunLock() override;

    QString dataFolder;
    // The user's extensions folders, where an uninstall may remove listed files.
    QStringList folders;
    // The user's and the machine's base folders: by default the test's temporary folder that
    // holds the data folder.
    QString userBase;
    QString machineBase;
    // The user whose the user's base is (POSIX user id; -1: this process's user).
    qint64 trustedUser = -1;
    // Where the run lock lives: the data folder's parent unless set.
    QString lockFolder;
    // The run lock's name: a file in lockFolder, or on Windows a name of this test process's own.
    static QString lockName();
    QString redistFolder = QStringLiteral(":/platform/assets/redist/");
    bool is64BitWindows = true;
    // When set, a run waits here before it installs anything, until the test releases it.
    QSemaphore *gate = nullptr;

    // Whether the dependency step succeeds (a fault for the run to meet).
    bool dependenciesWork = true;
    // What makeUninstall answers, and what it does first (a fault for the run to meet).
    bool uninstallWorks = true;
    std::function<void()> onMakeUninstall;
    // Called when a run reaches its dependency step.
    std::function<void()> onInstallDependencies;

    int makeUninstallCalls = 0;
    int removeUninstallCalls = 0;
    QStringList retries; // plug-in paths handed to prepareRetry

    struct RuntimeRun
    {
        QString path;
        QStringList arguments;
        bool existed = false;
    };
    QList<RuntimeRun> runtimeRuns;

protected:
    void runRuntimeInstaller(const QString &path, const QStringList &arguments) override;
};
