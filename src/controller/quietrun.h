#pragma once

#include "controller/commandline.h"
#include "system/runlock.h"

#include <QObject>

#include <memory>

class BaseInstallWorker;
class BasePhotoshopUtil;

// The unattended install or uninstall ("/quiet"): the window's discovery, wait and run without a
// window, ending in an exit code for deployment tools and one summary line in the log.
class QuietRun : public QObject
{
    Q_OBJECT

public:
    enum ExitCode {
        Done = 0,
        RunFailed = 1,
        NoPhotoshop = 2, // none at all, or only versions too old
        PhotoshopRunning = 3,
        BadCommandLine = 4,
        AnotherRun = 5, // another install or uninstall run holds the machine
    };

    // Takes over the platform objects, as the window does.
    QuietRun(const CommandLine &options, BasePhotoshopUtil *photoshopUtil,
             BasePhotoshopUtil *watcherUtil, BaseInstallWorker *installWorker,
             QObject *parent = nullptr);
    ~QuietRun() override;

    // Runs it to its end; answers the exit code.
    int exec();

    // Logs the summary line of a run that ended with that code.
    static int finish(bool uninstall, int code, const QString &why);

private:
    // Waits as the window does, for at most the seconds asked; true once Photoshop has gone.
    bool waitForPhotoshop();
    // Takes the run lock, waiting for it as for Photoshop; the exit code when it is not taken,
    // Done when it is.
    int takeRunLock();

    CommandLine options;
    BasePhotoshopUtil *photoshopUtil;
    BasePhotoshopUtil *watcherUtil;
    BaseInstallWorker *installWorker;
    std::unique_ptr<RunLock> runLock; // held until the process ends
};
