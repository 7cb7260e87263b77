#include "controller/photoshopworker.h"
#include "fixtureprefix.h"
#include "logcapture.h"
#include "photoshoputil.h"

#include <QAtomicInt>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

namespace {

// Answers "running" for the first checks, and notes where and when each check ran.
class ScriptedUtil : public PhotoshopUtil
{
public:
    explicit ScriptedUtil(int runningChecks, const QAtomicInt *guiTicks = nullptr)
        : PhotoshopUtil(FixturePrefix::nowhere())
        , runningChecks(runningChecks)
        , guiTicks(guiTicks)
    {}

    QStringList runningProcessNames() override
    {
        QMutexLocker lock(&mutex);
        threads.append(QThread::currentThread());
        ticksAtCheck.append(guiTicks ? guiTicks->loadAcquire() : 0);
        const bool running = threads.size() <= runningChecks;
        return running ? QStringList{QStringLiteral("Photoshop.exe")} : QStringList();
    }
    int checks() const
    {
        QMutexLocker lock(&mutex);
        return int(threads.size());
    }

    mutable QMutex mutex;
    QList<QThread *> threads;
    QList<int> ticksAtCheck;

private:
    const int runningChecks;
    const QAtomicInt *guiTicks;
};

// The real running check, counted.
class CountingUtil : public PhotoshopUtil
{
public:
    explicit CountingUtil(const Machine &machine = FixturePrefix::nowhere())
        : PhotoshopUtil(machine)
    {}
    QStringList runningProcessNames() override
    {
        checks.fetchAndAddOrdered(1);
        return PhotoshopUtil::runningProcessNames();
    }
    QAtomicInt checks;
};

} // namespace

// The watcher on its own thread: ready at once, or once Photoshop has gone, never blocking.
class TestPhotoshopWorker : public QObject
{
    Q_OBJECT

private:
    QThread thread;

    int readyCount = 0;

    // Moves the worker to the test's thread, which deletes it when it ends; ready() is counted
    // here, on the GUI thread.
    void startOnThread(PhotoshopWorker *worker)
    {
        readyCount = 0;
        connect(worker, &PhotoshopWorker::ready, this, [this] { ++readyCount; });
        worker->moveToThread(&thread);
        connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
        thread.start();
        QMetaObject::invokeMethod(worker, "startChecking", Qt::QueuedConnection);
    }

private slots:
    void cleanup()
    {
        thread.quit();
        QVERIFY(thread.wait(10000));
    }

    void workerOwnsItsUtil()
    {
        PhotoshopWorker worker(new PhotoshopUtil(FixturePrefix::nowhere()));
        QVERIFY(qobject_cast<PhotoshopUtil *>(worker.photoshopUtil));
        QCOMPARE(worker.photoshopUtil->parent(), &worker);
    }

    void readyAtOnceWhenNotRunning()
    {
        LogCapture log;
        auto *util = new ScriptedUtil(0);
        auto *worker = new PhotoshopWorker(util);
        startOnThread(worker);
        QTRY_COMPARE_WITH_TIMEOUT(readyCount, 1, 10000);
        QCOMPARE(util->checks(), 1);
        QCOMPARE(util->threads.first(), &thread);
        QCOMPARE(log.count(QStringLiteral("Debug: \"Photoshop")), 0);
    }

    void pollsUntilPhotoshopHasGone()
    {
        QAtomicInt guiTicks;
        QTimer gui;
        connect(&gui, &QTimer::timeout, this, [&guiTicks] { guiTicks.fetchAndAddOrdered(1); });
        gui.start(10);

        LogCapture log;
        auto *util = new ScriptedUtil(3, &guiTicks);
        auto *worker = new PhotoshopWorker(util);
        startOnThread(worker);

        // While it waits for the next check, the worker's own event loop is free as well.
        QTRY_VERIFY_WITH_TIMEOUT(util->checks() >= 1, 10000);
        QAtomicInt served;
        QMetaObject::invokeMethod(
            worker, [&served] { served.storeRelease(1); }, Qt::QueuedConnection);
        QTRY_VERIFY_WITH_TIMEOUT(served.loadAcquire() == 1, 10000);
        QCOMPARE(readyCount, 0);

        QTRY_COMPARE_WITH_TIMEOUT(readyCount, 1, 20000);
        QCOMPARE(util->checks(), 4);
        // The GUI thread kept running between every two checks.
        for (int i = 1; i < util->ticksAtCheck.size(); ++i)
            QVERIFY(util->ticksAtCheck.at(i) > util->ticksAtCheck.at(i - 1));
        for (QThread *checkThread : std::as_const(util->threads))
            QCOMPARE(checkThread, &thread);

        // Nothing is scheduled after ready().
        QTest::qWait(1500);
        QCOMPARE(util->checks(), 4);
        QCOMPARE(readyCount, 1);

        // One line when the wait began, one when it ended, each with its time.
        QCOMPARE(log.count(QStringLiteral(
                     "Debug: \"Photoshop is running: waiting for it to close, from ")),
                 1);
        const QStringList ended =
            log.lines().filter(QStringLiteral("Debug: \"Photoshop was closed: the wait ended at "));
        QCOMPARE(ended.size(), 1);
        const QRegularExpression line(QStringLiteral(
            R"(Debug: "Photoshop was closed: the wait ended at (\S+), after (\d+\.\d) s")"));
        const QRegularExpressionMatch match = line.match(ended.first());
        QVERIFY2(match.hasMatch(), qPrintable(ended.first()));
        QVERIFY(QDateTime::fromString(match.captured(1), Qt::ISODateWithMs).isValid());
        QVERIFY(match.captured(2).toDouble() >= 2.0); // three checks a second apart
    }

    void waitsForARealPhotoshopProcess()
    {
        QTemporaryDir folder;
        const QString exe = QDir(folder.path()).filePath(QStringLiteral("Photoshop.exe"));
        QVERIFY(QFile::copy(QStringLiteral(PELLMARK_SLEEPER), exe));
        // A Photoshop of the machine the watcher looks at (under Wine, its prefix's own).
        FixturePrefix prefix;
        QProcess photoshop;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("WINEPREFIX"), prefix.path());
        photoshop.setProcessEnvironment(environment);
        photoshop.start(exe, {QStringLiteral("60")});
        QVERIFY(photoshop.waitForStarted());

        auto *util = new CountingUtil(prefix.machine());
        auto *worker = new PhotoshopWorker(util);
        startOnThread(worker);
        QTRY_VERIFY_WITH_TIMEOUT(util->checks.loadAcquire() >= 2, 20000);
        QCOMPARE(readyCount, 0);

        photoshop.kill();
        QVERIFY(photoshop.waitForFinished());
        QTRY_COMPARE_WITH_TIMEOUT(readyCount, 1, 20000);
    }
};

QTEST_MAIN(TestPhotoshopWorker)
#include "tst_photoshopworker.moc"
