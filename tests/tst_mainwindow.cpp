/*
 * Drives MainWindow through WindowFixture: make builds a window over a list of installations and a
 * command line, with fake util, watcher and worker objects. page() gives the scene shown, and
 * waitForPage waits for a given scene. The tests cover the fixed-size dialog shell and how the
 * arguments choose install or uninstall mode. They also cover which first page a set of
 * installations leads to, and that pages are built lazily. The rest follow a run's flow: waiting
 * for the program to close or for another holder of the RunLock, refusing to close while running,
 * manual picks, failure texts and closing. startTest and endTest wrap every test function.
 */
#include "app/logmessagehandler.h"
#include "controller/commandline.h"
#include "controller/mainwindow.h"
#include "fixtureprefix.h"
#include "logcapture.h"
#include "photoshoputil.h"
#include "scenes/basescene.h"
#include "scenes/errorscene.h"
#include "scenes/finishscene.h"
#include "scenes/installscene.h"
#include "scenes/linktextitem.h"
#include "scenes/notfoundscene.h"
#include "system/runlock.h"
#include "testfiles.h"
#include "windowfixture.h"

#include <QGraphicsView>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

// The window's flow with fake platform objects: first page, waiting, runs, closing.
class TestMainWindow : public QObject, private WindowFixture
{
    Q_OBJECT

private slots:
    void init() { QVERIFY(startTest()); }
    void cleanup() { endTest(); }

    void shell()
    {
        // An empty installation list is enough here, as the shell checks do not depend on the
        // first page.
        make({});
        QCOMPARE(window->size(), QSize(418, 490));
        // Equal minimum and maximum sizes keep the window fixed at 418 by 490.
        QCOMPARE(window->minimumSize(), window->maximumSize());
        // Only the window type and title-bar button bits are compared: a Dialog with a close
        // button and no minimize, maximize or help button.
        QCOMPARE(window->windowFlags() &
                     (Qt::WindowType_Mask | Qt::WindowCloseButtonHint |
                      Qt::WindowMinMaxButtonsHint | Qt::WindowContextHelpButtonHint),
                 Qt::Dialog | Qt::WindowCloseButtonHint);
        QCOMPARE(window->windowTitle(), QStringLiteral("Pellmark 1.1.1"));
        QCOMPARE(window->windowIcon().availableSizes().size(), 6);
        // Drawn at every size as Qt's own engine draws it from the same pictures.
        const QIcon icon = window->windowIcon();
        QIcon decoded;
        // decoded is built by Qt from the same six resource files, so any difference in how the
        // window icon picks or scales a size shows below.
        for (int size : {16, 32, 48, 64, 128, 256})
            decoded.addFile(QStringLiteral(":/multiplatform/assets/img/icon_%1.png").arg(size));
        QCOMPARE(icon.availableSizes(), decoded.availableSizes());
        // 12 lies below the smallest file, 20, 24, 40 and 100 fall between the files, and 512 lies
        // above the largest.
        for (int size : {12, 16, 20, 24, 32, 40, 48, 64, 100, 128, 256, 512}) {
            const QSize square(size, size);
            QCOMPARE(icon.actualSize(square), decoded.actualSize(square));
            QCOMPARE(icon.pixmap(square).toImage(), decoded.pixmap(square).toImage());
        }
        // The scene is centred on x 0: from -209 over a width of 418 reaches 209, and y runs from
        // 0 to 490.
        QCOMPARE(window->view->sceneRect(), QRectF(-209, 0, 418, 490));
        QCOMPARE(window->view->frameWidth(), 0);
        // With no frame and the view as central widget, the viewport covers the whole window.
        QCOMPARE(window->view->viewport()->size(), QSize(418, 490));
        QCOMPARE(window->centralWidget(), window->view);
    }

    // A window start goes on whatever else its command line holds: the exact "/uninstall"
    // makes it the uninstaller, anything else leaves it the installer.
    void uninstallModeArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("uninstall");
        QTest::newRow("none") << QStringList{"installer"} << false;
        QTest::newRow("alone") << QStringList{"installer", "/uninstall"} << true;
        QTest::newRow("among others")
            << QStringList{"installer", "-style", "fusion", "/uninstall", "x"} << true;
        // Matching is case-sensitive and, per the "longer" row, whole-argument: "/uninstall2" does
        // not count.
        QTest::newRow("capitals") << QStringList{"installer", "/Uninstall"} << false;
        QTest::newRow("all capitals") << QStringList{"installer", "/UNINSTALL"} << false;
        QTest::newRow("dash") << QStringList{"installer", "-uninstall"} << false;
        QTest::newRow("longer") << QStringList{"installer", "/uninstall2"} << false;
        // A malformed switch beside "/uninstall" leaves a window start in uninstall mode.
        QTest::newRow("a bad unattended switch")
            << QStringList{"installer", "/uninstall", "/wait=soon"} << true;
    }
    void uninstallModeArguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, uninstall);
        const CommandLine line = CommandLine::parse(arguments);
        // Every row parses as a window start, whatever else the arguments hold.
        QCOMPARE(line.mode(), CommandLine::Window);
        QCOMPARE(MainWindow::isUninstallMode(arguments), uninstall);

        // One installation is given so the first page is installScene in both modes.
        make({installation(90)}, arguments);
        QCOMPARE(window->uninstallMode, uninstall);
        QCOMPARE(page(), window->installScene());
        // One button starts either run; the counts below show which worker call it made,
        // removeUninstall in uninstall mode and makeUninstall otherwise.
        emit window->installScene()->installClicked();
        QVERIFY(waitForPage(window->finishScene()));
        QCOMPARE(worker->removeUninstallCalls, uninstall ? 1 : 0);
        QCOMPARE(worker->makeUninstallCalls, uninstall ? 0 : 1);
    }

    void firstPage_data()
    {
        QTest::addColumn<bool>("uninstall");
        QTest::addColumn<QList<int>>("versions"); // negative: without an extensions folder
        QTest::addColumn<QString>("page");
        QTest::newRow("no Photoshop") << false << QList<int>{} << "notFoundScene";
        // A version-60 install alone leads to notCompatibleScene, not notFoundScene.
        QTest::newRow("CS6 only") << false << QList<int>{60} << "notCompatibleScene";
        QTest::newRow("CC without folder") << false << QList<int>{-90} << "notFoundScene";
        // The run installs into compatible versions only: CS6's folder is no use.
        QTest::newRow("CS6 with folder, CC without")
            << false << QList<int>{60, -80} << "notFoundScene";
        QTest::newRow("CS6 without folder, CC with")
            << false << QList<int>{-60, 80} << "installScene";
        QTest::newRow("CC") << false << QList<int>{70} << "installScene";
        // Uninstall mode opens on installScene even with no installation found.
        QTest::newRow("uninstall without Photoshop") << true << QList<int>{} << "installScene";
    }
    void firstPage()
    {
        QFETCH(bool, uninstall);
        QFETCH(QList<int>, versions);
        QFETCH(QString, page);
        QList<PhotoshopInstall> installations;
        // qAbs gives the version and the sign says whether it has an extensions folder: -90 makes
        // version 90 without one.
        for (int version : versions)
            installations.append(installation(qAbs(version), version > 0));
        LogCapture log;
        make(installations, uninstall);
        QCOMPARE(this->page()->objectName(), page);
        // The shown page's objectName is logged.
        QVERIFY(log.contains(QStringLiteral("Debug: \"Showing %1\"").arg(page)));
        QCOMPARE(window->uninstallMode, uninstall);
        // Only the page shown was built; any other is built, named, once, when first asked for.
        const QList<BaseScene *> built = window->findChildren<BaseScene *>();
        QCOMPARE(built.size(), 1);
        QCOMPARE(static_cast<QGraphicsScene *>(built.first()), this->page());
        // Asking for each page builds it if needed, gives it a name, and returns the same object
        // on the second call.
        for (const MainWindow::Page other : MainWindow::pages()) {
            BaseScene *made = window->page(other);
            QVERIFY(made);
            QVERIFY(!made->objectName().isEmpty());
            QCOMPARE(window->page(other), made);
        }
        // After the loop each page exists once as a child of the window.
        QCOMPARE(window->findChildren<BaseScene *>().size(), MainWindow::pages().size());
    }

#ifndef Q_OS_WIN
    // Discovery that cannot read the prefix's registry knows nothing of the installations: the
    // run failed; the machine is not one without Photoshop.
    void unreadableRegistryShowsTheFailurePage()
    {
        FixturePrefix prefix(true);
        QVERIFY(prefix.isValid());
        // Text that is not a registry makes the read fail while the prefix itself stays valid.
        QVERIFY(TestFiles::write(QDir(prefix.path()).filePath(QStringLiteral("system.reg")),
                                 "not a registry\n"));
        LogCapture log;
        // The watcher and worker are fakes, but discovery uses a real PhotoshopUtil over the
        // prefix's machine, so the read failure comes from real parsing.
        watcher = new FakePhotoshopUtil;
        worker = new FakeInstallWorker(path("data"));
        window.reset(
            new MainWindow({"installer"}, new PhotoshopUtil(prefix.machine()), watcher, worker));
        window->show();
        QCOMPARE(page(), window->failedScene());
        QVERIFY(log.contains(QStringLiteral("Critical: \"Unable to detect installations: the "
                                            "machine's registry cannot be read\"")));
        QVERIFY(log.contains(QStringLiteral("Debug: \"Showing failedScene\"")));
        // The window is destroyed here, while prefix is still in scope, and not later in endTest.
        window.reset();
    }
#endif

    void installRunRefusesCloseUntilItEnds()
    {
        make({installation(90, true)});
        QSemaphore gate;
        // The fake worker's run stays open until this semaphore is released.
        worker->gate = &gate;
        window->install();
        QCOMPARE(page(), window->installScene());
        QVERIFY(!window->canClose);

        // close() returns false while canClose is false; the window stays visible and keeps its
        // page.
        QVERIFY(!window->close());
        QVERIFY(window->isVisible());
        QCOMPARE(page(), window->installScene());

        gate.release();
        QVERIFY(waitForPage(window->finishScene()));
        QVERIFY(window->canClose);
        QVERIFY(QFileInfo(path("extensions 90/com.corvanelabs.pellmark/index.html")).isFile());
        QVERIFY(window->close());
    }

    void waitsForPhotoshopToClose()
    {
        make({installation(80, true)});
        // util and watcher both report the program running, so install shows runningScene instead
        // of starting.
        util->running = true;
        watcher->running = true;
        window->install();
        QCOMPARE(page(), window->runningScene());
        // Waiting is not running: the window may be closed here.
        QVERIFY(window->canClose);

        // The watcher keeps testing on its own thread while the window stays responsive.
        QVERIFY(QTest::qWaitFor([&] { return watcher->runningTests >= 2; }, 5000));
        QCOMPARE(page(), window->runningScene());
        watcher->running = false;
        QVERIFY(waitForPage(window->finishScene()));
        QVERIFY(QFileInfo(path("extensions 80/com.corvanelabs.pellmark/index.html")).isFile());
    }

    void waitsForAnotherRunToEnd_data()
    {
        QTest::addColumn<bool>("uninstall");
        QTest::addColumn<QString>("text");
        QTest::newRow("install")
            << false
            << "Another installation or uninstallation of Pellmark is running. "
               "The installation continues when that run has ended.";
        QTest::newRow("uninstall")
            << true
            << "Another installation or uninstallation of Pellmark is running. The "
               "uninstallation continues when that run has ended.";
    }
    void waitsForAnotherRunToEnd()
    {
        QFETCH(bool, uninstall);
        QFETCH(QString, text);
        // Takes the same lock scope and name as the worker, standing in for another run already
        // holding the machine.
        RunLock otherRun(runLockScope(), FakeInstallWorker::lockName());
        QString error;
        QVERIFY2(otherRun.tryAcquire(&error), qPrintable(error));
        LogCapture log;
        make({installation(90, true)}, uninstall);
        emit window->installScene()->installClicked();
        QCOMPARE(page(), window->anotherRunScene());
        // The page's text is carried in the view's accessible description.
        QCOMPARE(window->view->accessibleDescription(), text);
        QVERIFY(window->canClose);
        QVERIFY(
            log.contains(QStringLiteral("Debug: \"Waiting for another run of Pellmark to end\"")));

        // It keeps trying while the other run goes on, and starts nothing meanwhile.
        QTest::qWait(1500);
        QCOMPARE(page(), window->anotherRunScene());
        QCOMPARE(worker->makeUninstallCalls + worker->removeUninstallCalls, 0);

        otherRun.release();
        QVERIFY(waitForPage(window->finishScene()));
        QVERIFY(log.contains(QStringLiteral("Debug: \"The other run has ended\"")));
        QCOMPARE(uninstall ? worker->removeUninstallCalls : worker->makeUninstallCalls, 1);
        // The window holds the machine now, until the process ends.
        QVERIFY(!otherRun.tryAcquire(&error));
        QVERIFY(error.isEmpty());
    }

    void closedWhileWaitingForAnotherRunStartsNothing()
    {
        RunLock otherRun(runLockScope(), FakeInstallWorker::lockName());
        QString error;
        QVERIFY2(otherRun.tryAcquire(&error), qPrintable(error));
        make({installation(90, true)});
        window->install();
        QCOMPARE(page(), window->anotherRunScene());
        // Closing is allowed while waiting for another run.
        QVERIFY(window->close());
        otherRun.release();
        // The lock is free for 1.5 s, and the closed window must not take it in that time.
        QTest::qWait(1500);
        QCOMPARE(worker->makeUninstallCalls, 0);
        // The window never took the lock, so otherRun can take it again.
        QVERIFY(otherRun.tryAcquire(&error));
    }

    void manualChoiceStartsAtOnce()
    {
        make({});
        QCOMPARE(page(), window->notFoundScene());
        util->running = true; // a hand-picked Photoshop skips the running test
        QVERIFY(TestFiles::write(path("Adobe Photoshop CC 2015/Photoshop.exe"), "MZ"));
        util->chosenFile = path("Adobe Photoshop CC 2015/Photoshop.exe");
        emit window->notFoundScene()->findClicked();
        QCOMPARE(util->dialogs, 1);
        // The picked file becomes the only installation.
        QCOMPARE(util->installations.size(), 1);
        QVERIFY(waitForPage(window->finishScene()));
        QVERIFY(QFileInfo(util->installations.first().extensionsPath +
                          "/com.corvanelabs.pellmark/index.html")
                    .isFile());
        // The watcher never ran a test, so the hand-picked install skipped the wait for the
        // program to close.
        QCOMPARE(watcher->runningTests.load(), 0);
    }

    void cancelledManualChoiceKeepsThePage()
    {
        make({installation(60, true)});
        QCOMPARE(page(), window->notCompatibleScene());
        // No chosenFile is set, so the pick gives nothing and the page stays.
        emit window->notCompatibleScene()->findClicked();
        QCOMPARE(util->dialogs, 1);
        QCOMPARE(page(), window->notCompatibleScene());
        QVERIFY(window->canClose);
    }

    void failedRunShowsTheFailurePage()
    {
        PhotoshopInstall install = installation(90, true);
        // A plain file where the extension's folder should go means that folder cannot be made, so
        // the run fails.
        QVERIFY(
            TestFiles::write(install.extensionsPath + "/com.corvanelabs.pellmark", "in the way"));
        make({install});
        window->install();
        QVERIFY(waitForPage(window->failedScene()));
        QVERIFY(window->canClose);
        QVERIFY(window->close());
    }

    // The page says why in plain words and links the log; the permission line comes only
    // when the files left lie where this process may not change anything.
    void failurePageSaysWhyAndLinksTheLog()
    {
        PhotoshopInstall install = installation(90, true);
        QVERIFY(
            TestFiles::write(install.extensionsPath + "/com.corvanelabs.pellmark", "in the way"));
        make({install});
        LogCapture log;
        window->install();
        QVERIFY(waitForPage(window->failedScene()));
        const QString cause = QStringLiteral("The extension's folder could not be made.");
        // The page's text wraps the cause between a fixed heading and the log link's words.
        QCOMPARE(window->failedScene()->text(),
                 QStringLiteral("Installation process failed. Check out FAQ %1 Open the log")
                     .arg(cause));
        QVERIFY(log.contains(QStringLiteral("Critical: \"The run failed: %1\"").arg(cause)));
        const QList<QGraphicsItem *> items = window->failedScene()->items(Qt::AscendingOrder);
        // In ascending stacking order the last item is the topmost one, the line that links the
        // log.
        const auto *logLine = dynamic_cast<LinkTextItem *>(items.last());
        QVERIFY(logLine);
        // Its one link is the log's path as a file URL, fully encoded so spaces and other
        // characters survive.
        QCOMPARE(logLine->links(),
                 QStringList{QUrl::fromLocalFile(homeLogPath()).toString(QUrl::FullyEncoded)});
        QVERIFY(QUrl(logLine->links().first()).isLocalFile());
    }

    void uninstallFailureBlamesPermissionsOnlyForThem_data()
    {
        QTest::addColumn<bool>("denied");
        QTest::newRow("a file in a folder it may change") << false;
        QTest::newRow("a file in a folder it may not change") << true;
    }
    void uninstallFailureBlamesPermissionsOnlyForThem()
    {
        QFETCH(bool, denied);
        // A writable root folder means the process is root, and permissions deny it nothing, so
        // the denied row cannot be set up.
        if (denied && QFileInfo(QDir::rootPath()).isWritable())
            QSKIP("This process may change every folder (root): no folder can deny it");
        // Uninstall mode with no installations; the failure is set on the worker by hand and
        // failedInstall is called directly.
        make({}, true);
        const QString folder = path("extensions/com.corvanelabs.pellmark");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(TestFiles::write(folder + "/a.txt", "a"));
        if (denied)
            QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        worker->installedFiles = {folder + "/a.txt"};
        worker->failure = RunFailure::FileStays;
        window->failedInstall();
        QCOMPARE(page(), window->failedScene());
        const QString permission =
            QStringLiteral("Make sure you have permission to uninstall applications. ");
        QCOMPARE(window->failedScene()->text(),
                 QStringLiteral("Uninstallation process failed. %1A file could not be removed. "
                                "Open the log")
                     .arg(denied ? permission : QString()));
        // Write permission is given back so the temporary folder can be removed afterwards.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // A hand-picked Photoshop that is too old: the dialog closes, and the page says why.
    void tooOldManualChoiceSaysSo()
    {
        make({installation(60, true)});
        QCOMPARE(page(), window->notCompatibleScene());
        QVERIFY(TestFiles::write(path("Adobe Photoshop CS6/Photoshop.exe"), "MZ"));
        util->chosenFile = path("Adobe Photoshop CS6/Photoshop.exe");
        // The fake reports file version 13 for the pick, which the window rejects as too old, as
        // the notice shows.
        util->fileVersion = 13;
        emit window->notCompatibleScene()->findClicked();
        QCOMPARE(util->dialogs, 1);
        QCOMPARE(page(), window->notCompatibleScene());
        QCOMPARE(window->notCompatibleScene()->notice(),
                 QStringLiteral("Photoshop CS6 is too old for Pellmark;\n"
                                "it needs Photoshop CC or later."));
        // The notice leads the page's text.
        QVERIFY(window->notCompatibleScene()->text().startsWith(
            window->notCompatibleScene()->notice()));
    }

    // A pick too old, then a compatible one: the run starts, and its progress page no longer
    // says that the Photoshop is too old.
    void tooOldNoticeGoesWhenTheRunStarts()
    {
        make({installation(90, true)});
        QCOMPARE(page(), window->installScene());
        QVERIFY(TestFiles::write(path("Adobe Photoshop CS6/Photoshop.exe"), "MZ"));
        util->chosenFile = path("Adobe Photoshop CS6/Photoshop.exe");
        util->fileVersion = 13;
        emit window->installScene()->manualClicked();
        // The rejected pick leaves a "too old" notice on installScene.
        QVERIFY(window->installScene()->notice().contains(QStringLiteral("too old")));

        QVERIFY(TestFiles::write(path("Adobe Photoshop CC 2015/Photoshop.exe"), "MZ"));
        util->chosenFile = path("Adobe Photoshop CC 2015/Photoshop.exe");
        // Version 16 is accepted, so the same button now starts the run.
        util->fileVersion = 16;
        emit window->installScene()->manualClicked();
        QCOMPARE(util->dialogs, 2);
        QCOMPARE(page(), window->installScene());
        QVERIFY(!window->canClose); // running
        QCOMPARE(window->installScene()->notice(), QString());
        // Every text item is searched, not only notice(), so that no drawn line still holds the
        // old notice.
        const QList<QGraphicsItem *> items = window->installScene()->items();
        for (const QGraphicsItem *item : items) {
            if (const auto *text = dynamic_cast<const QGraphicsTextItem *>(item))
                QVERIFY2(!text->toPlainText().contains(QStringLiteral("too old")),
                         qPrintable(text->toPlainText()));
        }
        QVERIFY(!window->view->accessibleDescription().contains(QStringLiteral("too old")));
        QVERIFY(waitForPage(window->finishScene()));
    }

    void uninstallEndsOnQuit()
    {
        make({}, true);
        QSignalSpy progress(worker, &BaseInstallWorker::progressChanged);
        emit window->installScene()->installClicked();
        QVERIFY(waitForPage(window->finishScene()));
        QCOMPARE(worker->removeUninstallCalls, 1);
        // Quit hides the window after the uninstall has ended.
        emit window->finishScene()->quitClicked();
        QVERIFY(!window->isVisible());
    }

    void startLaunchesPhotoshopAndCloses()
    {
        // With versions 70 and 90 installed, start launches only one, version 90.
        make({installation(70, true), installation(90, true)});
        window->install();
        QVERIFY(waitForPage(window->finishScene()));
        emit window->finishScene()->startClicked();
        QCOMPARE(util->launched.size(), 1);
        QCOMPARE(util->launched.first().version, 90);
        QVERIFY(!window->isVisible());
    }

    void onlyOneRunPerProcess()
    {
        make({installation(90, true)});
        window->install();
        QVERIFY(waitForPage(window->finishScene()));
        // A second start after a finished run does nothing: the page stays and makeUninstall was
        // called once.
        window->startInstall();
        // 100 ms lets any queued work run before the checks.
        QTest::qWait(100);
        QCOMPARE(page(), window->finishScene());
        QCOMPARE(worker->makeUninstallCalls, 1);
    }

    void closingWhileWaitingStopsTheThreads()
    {
        make({installation(90, true)});
        util->running = true;
        watcher->running = true;
        window->install();
        // The watcher's thread is busy testing when the window is closed.
        QVERIFY(QTest::qWaitFor([&] { return watcher->runningTests >= 1; }, 5000));
        QVERIFY(window->close());
        window.reset(); // must not leave a thread running
    }
};

// QTEST_MAIN builds a full QApplication, since these tests show real windows.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
