/*
 * Runs an install or uninstall without a window and turns each outcome into an exit code, which
 * finish logs. It refuses an unfit machine first, detects Photoshop (install only), takes the run
 * lock, optionally waits for Photoshop to close, then runs the worker in place. waitForPhotoshop
 * hands watcherUtil to a worker on its own thread, so it can run once per QuietRun.
 */
#include "controller/quietrun.h"

#include "controller/runheader.h"
#include "controller/photoshopworker.h"
#include "install/baseinstallworker.h"
#include "pellmarkconfig.h"
#include "photoshop/basephotoshoputil.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <algorithm>

QuietRun::QuietRun(const CommandLine &options, BasePhotoshopUtil *photoshopUtil,
                   BasePhotoshopUtil *watcherUtil, BaseInstallWorker *installWorker,
                   QObject *parent)
    : QObject(parent)
    , options(options)
    , photoshopUtil(photoshopUtil)
    , watcherUtil(watcherUtil)
    , installWorker(installWorker)
    , runLock(installWorker->newRunLock())
{
    // Parented here so that Qt deletes all three with this run; the lock belongs to the
    // unique_ptr.
    photoshopUtil->setParent(this);
    watcherUtil->setParent(this);
    installWorker->setParent(this);
}

QuietRun::~QuietRun() = default;

int QuietRun::exec()
{
    const bool uninstall = options.uninstall;
    // Nothing of a machine that is not an administrator's is touched, the run lock neither.
    const QString refusal = installWorker->machineRefusal();
    if (!refusal.isEmpty()) {
        qCritical() << QStringLiteral("Refusing this machine: %1").arg(refusal);
        return finish(uninstall, RunFailed,
                      QStringLiteral("other users could change this machine's system folders"));
    }
    // An uninstall skips discovery and goes straight to the run lock.
    if (!uninstall) {
        photoshopUtil->allUsers = options.allUsers;
        photoshopUtil->detectInstallations();
        // The window's decision: where it would not show its install page, nothing is run.
        switch (photoshopUtil->discovery()) {
        case BasePhotoshopUtil::Discovery::MachineRefused:
            return finish(uninstall, RunFailed,
                          QStringLiteral("other users could change this machine's system folders"));
        case BasePhotoshopUtil::Discovery::RegistryUnreadable:
            return finish(uninstall, RunFailed,
                          QStringLiteral("the machine's registry cannot be read"));
        case BasePhotoshopUtil::Discovery::NoneFound:
        case BasePhotoshopUtil::Discovery::NoneCompatible:
        case BasePhotoshopUtil::Discovery::NoExtensionsFolder:
            return finish(uninstall, NoPhotoshop, QStringLiteral("no compatible Photoshop found"));
        case BasePhotoshopUtil::Discovery::Usable:
            break;
        }
    }

    // Before the data folder is touched: another run would remove this one's temporary files.
    const int locked = takeRunLock();
    // takeRunLock answers Done (0) or an exit code it has already logged, passed on unchanged.
    if (locked != Done)
        return locked;

    // Without wait, a running Photoshop ends the run with code 3; with it, waitSeconds bounds the
    // wait, and a negative value means no limit.
    if (photoshopUtil->isPhotoshopRunning()) {
        if (!options.wait)
            return finish(uninstall, PhotoshopRunning, QStringLiteral("Photoshop is running"));
        if (!waitForPhotoshop())
            return finish(uninstall, PhotoshopRunning,
                          QStringLiteral("Photoshop is still running after %1 seconds")
                              .arg(options.waitSeconds));
    }

    bool done = false;
    // startInstall and startUninstall run to their end on this thread, so finished has fired, if
    // at all, before done is read; a run that only emits failed leaves done false and gives code
    // 1.
    connect(installWorker, &BaseInstallWorker::finished, this, [&done] { done = true; });
    if (uninstall)
        installWorker->startUninstall();
    else
        installWorker->startInstall(photoshopUtil->installations);
    return done ? finish(uninstall, Done, QStringLiteral("done"))
                : finish(uninstall, RunFailed, QStringLiteral("the run failed"));
}

// Returns code unchanged so callers log and return in one step; finish(false, 3, "Photoshop is
// running") logs "Unattended install ended with exit code 3: Photoshop is running".
int QuietRun::finish(bool uninstall, int code, const QString &why)
{
    qDebug() << QStringLiteral("Unattended %1 ended with exit code %2: %3")
                    .arg(uninstall ? QStringLiteral("uninstall") : QStringLiteral("install"))
                    .arg(code)
                    .arg(why);
    return code;
}

int QuietRun::takeRunLock()
{
    const bool uninstall = options.uninstall;
    QString error;
    if (runLock->tryAcquire(&error))
        return Done;
    // An empty error after a failed try means another run holds the lock; a non-empty one means
    // the lock itself failed, which gives code 1 without waiting.
    if (error.isEmpty()) {
        if (!options.wait)
            return finish(uninstall, AnotherRun, QStringLiteral("another run is in progress"));
        qDebug() << QStringLiteral("Waiting for another run of %1 to end")
                        .arg(QStringLiteral(PELLMARK_PRODUCT_NAME));
        // Tried once a second, as Photoshop is; nothing else happens meanwhile.
        QDeadlineTimer deadline(QDeadlineTimer::Forever);
        if (options.waitSeconds >= 0)
            deadline.setRemainingTime(qint64(options.waitSeconds) * 1000);
        while (!deadline.hasExpired()) {
            const qint64 left = deadline.remainingTime();
            // Sleeps at most a second, less for the last stretch: with 2300 ms left it sleeps
            // 1000, 1000, then 300. remainingTime is negative only for a Forever deadline, hence
            // the full second.
            QThread::msleep(left < 0 ? 1000 : ulong(std::min<qint64>(left, 1000)));
            if (runLock->tryAcquire(&error)) {
                qDebug() << QStringLiteral("The other run has ended");
                return Done;
            }
            // A lock error met while waiting stops the wait and falls through to the RunFailed
            // exit.
            if (!error.isEmpty())
                break;
        }
        if (error.isEmpty())
            return finish(uninstall, AnotherRun,
                          QStringLiteral("another run is still in progress after %1 seconds")
                              .arg(options.waitSeconds));
    }
    qCritical() << error;
    return finish(uninstall, RunFailed, QStringLiteral("the run lock cannot be taken"));
}

bool QuietRun::waitForPhotoshop()
{
    QThread thread;
    auto *worker = new PhotoshopWorker(watcherUtil);
    // The worker now parents the util and goes through deleteLater once the thread finishes.
    watcherUtil = nullptr; // the worker owns it now
    worker->moveToThread(&thread);
    connect(&thread, &QThread::finished, worker, &QObject::deleteLater);

    QEventLoop loop;
    bool closed = false;
    connect(worker, &PhotoshopWorker::ready, &loop, [&] {
        closed = true;
        loop.quit();
    });
    if (options.waitSeconds >= 0)
        QTimer::singleShot(options.waitSeconds * 1000, &loop, &QEventLoop::quit);
    thread.start();
    // Queued so that startChecking runs on the worker's thread.
    QMetaObject::invokeMethod(worker, &PhotoshopWorker::startChecking, Qt::QueuedConnection);
    loop.exec();
    // Stopped and joined before returning, since the thread lives in this stack frame.
    thread.quit();
    thread.wait();
    if (!closed)
        qDebug() << QStringLiteral("Photoshop is still running: the wait ended at %1")
                        .arg(logTime(QDateTime::currentDateTime()));
    return closed;
}
