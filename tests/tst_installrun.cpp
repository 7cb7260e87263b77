/*
 * Drives install and uninstall runs of a fake worker inside a fresh temporary folder and checks
 * three things together: the ordered signals a run emits, the files left on disk, and the
 * installed-files list in the data folder. RunEvents turns each signal into a string so a whole
 * run can be compared with one QStringList. The helpers build installation records, read the
 * expected payload from resources and parse the list into a set. Each slot sets up disk state,
 * calls startInstall or startUninstall, then inspects events, log lines from LogCapture, and
 * counters or hooks on FakeInstallWorker.
 */
#include "fakeinstallworker.h"
#include "logcapture.h"
#include "mountnamespace.h"
#include "testfiles.h"

#include <QDirIterator>
#include <QTemporaryDir>
#include <QTest>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

// Every signal of a worker, in the order emitted.
class RunEvents
{
public:
    // Each signal becomes one string, so a run can be compared whole against a literal such as
    // {"progress 0", "text Installing...", "failed"}.
    explicit RunEvents(BaseInstallWorker &worker)
    {
        QObject::connect(&worker, &BaseInstallWorker::progressChanged, [this](int step) {
            list.append(QStringLiteral("progress %1").arg(step));
        });
        QObject::connect(
            &worker, &BaseInstallWorker::stateTextChanged,
            [this](const QString &text) { list.append(QStringLiteral("text ") + text); });
        // The bool is rendered as "true" or "false"; every run in these tests expects "finished
        // false".
        QObject::connect(&worker, &BaseInstallWorker::finished, [this](bool update) {
            list.append(update ? QStringLiteral("finished true")
                               : QStringLiteral("finished false"));
        });
        QObject::connect(&worker, &BaseInstallWorker::failed,
                         [this] { list.append(QStringLiteral("failed")); });
    }
    // Grows for the life of the object, so a second run on the same worker appends after the
    // first, as uninstallRunRemovesEverythingOnce relies on.
    QStringList list;
};

// Install and uninstall runs as the window sees them: signals, files on disk, the list.
class TestInstallRun : public QObject
{
    Q_OBJECT

private:
    // Replaced in init before every test function and every data row, so each test starts from an
    // empty tree.
    QScopedPointer<QTemporaryDir> temp;
    // Paths here use forward slashes, which is why some expected log texts wrap them in
    // QDir::toNativeSeparators.
    QString path(const QString &relative) const { return QDir(temp->path()).filePath(relative); }
    QString dataDir() const { return path("data/com.corvanelabs.pellmark"); }
    // One absolute path per line, plus "swap-folder:" lines naming staging and aside folders, as
    // the journal tests write and read it.
    QString listPath() const { return dataDir() + "/files.txt"; }

    // The application and plug-in paths are fixed strings that never exist on disk; only the
    // extensions path decides where files go. The defaults give version 80.0, 64-bit. The plug-in
    // path shows up again in worker.retries.
    static PhotoshopInstall installation(const QString &extensionsPath, int version = 80,
                                         int minor = 0, bool is64Bit = true)
    {
        PhotoshopInstall install;
        install.applicationPath =
            QStringLiteral("C:/Program Files/Adobe/Photoshop %1").arg(version);
        install.pluginPath = install.applicationPath + QStringLiteral("/Plug-ins");
        install.extensionsPath = extensionsPath;
        install.version = version;
        install.minorVersion = minor;
        install.is64Bit = is64Bit;
        return install;
    }

    // The payload's files as they must stand in an application folder.
    static QMap<QString, QByteArray> payloadIn(const QString &appFolder)
    {
        QMap<QString, QByteArray> files;
        const QString payload = QStringLiteral(":/multiplatform/extension/common");
        // Walks the resource tree recursively; source.mid(payload.size()) keeps the leading slash,
        // so ":/multiplatform/extension/common/x/y.js" maps to appFolder + "/x/y.js".
        QDirIterator it(payload, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString source = it.next();
            files.insert(appFolder + source.mid(payload.size()), TestFiles::read(source));
        }
        return files;
    }
    static void verifyInstalled(const QString &appFolder)
    {
        // An empty payload fails the test, so a missing resource cannot make the loop below pass
        // with nothing to compare.
        const QMap<QString, QByteArray> files = payloadIn(appFolder);
        QVERIFY(!files.isEmpty());
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            QCOMPARE(TestFiles::read(it.key()), it.value());
    }
    QSet<QString> listed() const
    {
        QSet<QString> entries;
        // Splitting on '\n' and dropping empty lines means a trailing newline adds no entry; as a
        // set, order and duplicates are lost.
        const QList<QByteArray> lines = TestFiles::read(listPath()).split('\n');
        for (const QByteArray &line : lines) {
            if (!line.isEmpty())
                entries.insert(QString::fromUtf8(line));
        }
        return entries;
    }

private slots:
    // QtTest calls this before every test function and data row. The data folder is made up front
    // because the worker is given it and tests write the list there directly.
    void init()
    {
        temp.reset(new QTemporaryDir);
        QVERIFY(temp->isValid());
        QVERIFY(QDir().mkpath(dataDir()));
    }

    void emptyListFailsAndTouchesNothing()
    {
        // A list exists beforehand so the test can show it is left byte for byte.
        QVERIFY(TestFiles::write(listPath(), "/e/com.corvanelabs.pellmark/a.txt\n"));
        FakeInstallWorker worker(dataDir());
        RunEvents workerEvents(worker);
        // No installations at all: the run fails at once, without reaching the uninstall entry
        // step.
        worker.startInstall({});
        QCOMPARE(workerEvents.list, QStringList{"failed"});
        QCOMPARE(worker.makeUninstallCalls, 0);
        QCOMPARE(TestFiles::read(listPath()), QByteArray("/e/com.corvanelabs.pellmark/a.txt\n"));
    }

    // Both installations are skipped, one as an old version and one for an empty extensions path.
    // The run still completes: progress goes from 1 straight to 3, the uninstall entry is made
    // once, and the list is written empty rather than left absent.
    void everyInstallationSkippedStillFinishes()
    {
        FakeInstallWorker worker(dataDir());
        RunEvents workerEvents(worker);
        LogCapture log;
        worker.startInstall(
            {installation(path("cs6/extensions"), 60, 0, false), installation(QString(), 90)});
        QCOMPARE(workerEvents.list,
                 (QStringList{"progress 0", "text Installing...", "progress 1", "progress 3",
                              "text Finishing...", "finished false"}));
        QCOMPARE(worker.makeUninstallCalls, 1);
        QVERIFY(QFileInfo(listPath()).isFile());
        QCOMPARE(QFileInfo(listPath()).size(), 0);
        // The expected texts include the quotes that streaming a QString to the message log adds.
        QVERIFY(log.contains("Warning: \"Skipping old version (60.0)\""));
        QVERIFY(log.contains("Warning: \"Skipping - missing extensions path\""));
        // The start message is logged even for the 60 installation that is then skipped.
        QVERIFY(log.contains(QStringLiteral("Debug: \"Starting installation of %1\"")
                                 .arg(QDir::toNativeSeparators(
                                     QStringLiteral("C:/Program Files/Adobe/Photoshop 60")))));
        QVERIFY(log.contains("Debug: Installation completed"));
        QVERIFY(!QFileInfo::exists(path("cs6/extensions/com.corvanelabs.pellmark")));
    }

    // Three installations, versions 60, 70 and 90. The 60 one gets nothing; the two others get the
    // whole payload.
    void installsIntoEveryCompatibleInstallation()
    {
        QVERIFY(QDir().mkpath(path("cep4/extensions")));
        QVERIFY(QDir().mkpath(path("cep/extensions")));
        QVERIFY(QDir().mkpath(path("cs6/extensions")));
        FakeInstallWorker worker(dataDir());
        RunEvents workerEvents(worker);
        LogCapture log;
        worker.startInstall({installation(path("cs6/extensions"), 60),
                             installation(path("cep4/extensions"), 70),
                             installation(path("cep/extensions"), 90)});
        QCOMPARE(workerEvents.list.last(), QStringLiteral("finished false"));
        verifyInstalled(path("cep4/extensions/com.corvanelabs.pellmark"));
        verifyInstalled(path("cep/extensions/com.corvanelabs.pellmark"));
        QVERIFY(!QFileInfo::exists(path("cs6/extensions/com.corvanelabs.pellmark")));

        // The expected list is the union of the payload paths in both application folders.
        QSet<QString> expected;
        for (const QString &folder : {path("cep4/extensions/com.corvanelabs.pellmark"),
                                      path("cep/extensions/com.corvanelabs.pellmark")}) {
            const auto files = payloadIn(folder).keys();
            expected.unite(QSet<QString>(files.cbegin(), files.cend()));
        }
        QCOMPARE(listed(), expected);
        // The install message names the extensions folder, not the application folder.
        QVERIFY(log.contains(QStringLiteral("Debug: \"Installing into %1\"")
                                 .arg(QDir::toNativeSeparators(path("cep/extensions")))));
    }

    // Two installations share one extensions folder. The existing application folder is cleaned
    // once, not once per installation.
    void sharedExtensionsFolderIsCleanedOnce()
    {
        const QString app = path("cep/extensions/com.corvanelabs.pellmark");
        // This file is in no list, so its removal shows the whole application folder is replaced,
        // not just the listed files.
        QVERIFY(TestFiles::write(app + "/left-over.txt", "not in any list"));
        FakeInstallWorker worker(dataDir());
        LogCapture log;
        worker.startInstall(
            {installation(path("cep/extensions"), 80), installation(path("cep/extensions"), 90)});
        QCOMPARE(log.count(QStringLiteral("Debug: \"Cleaned-up ")), 1);
        QVERIFY(log.contains(
            QStringLiteral("Debug: \"Cleaned-up %1\"").arg(QDir::toNativeSeparators(app))));
        QVERIFY(!QFileInfo::exists(app + "/left-over.txt"));
        verifyInstalled(app);
        const auto files = payloadIn(app).keys();
        // listed() is a set, so this comparison would not notice a path written twice.
        QCOMPARE(listed(), QSet<QString>(files.cbegin(), files.cend()));
    }

    // The first worker lives in its own scope and is destroyed before the second is made.
    void reinstallReplacesThePreviousInstallation()
    {
        const QString app = path("cep/extensions/com.corvanelabs.pellmark");
        // A sibling folder in the same extensions folder must survive the reinstall untouched.
        QVERIFY(
            TestFiles::write(path("cep/extensions/other.panel/index.html"), "another extension"));
        {
            FakeInstallWorker first(dataDir());
            first.startInstall({installation(path("cep/extensions"))});
        }
        QVERIFY(TestFiles::write(app + "/stale.txt", "written by an earlier version"));
        // Adds app + "/stale.txt" as a new line, so the second run sees it as a file of an earlier
        // run.
        TestFiles::write(listPath(), TestFiles::read(listPath()) + app.toUtf8() + "/stale.txt\n");

        FakeInstallWorker second(dataDir());
        RunEvents secondEvents(second);
        LogCapture log;
        second.startInstall({installation(path("cep/extensions"))});
        QCOMPARE(secondEvents.list.last(), QStringLiteral("finished false"));
        QVERIFY(!QFileInfo::exists(app + "/stale.txt"));
        // The old folder goes whole, once the new one has taken its place.
        QCOMPARE(log.count(QStringLiteral("Debug: \"Cleaned-up ")), 1);
        verifyInstalled(app);
        QCOMPARE(TestFiles::read(path("cep/extensions/other.panel/index.html")),
                 QByteArray("another extension"));
    }

    // The application folder's place under "bad" is held by a plain file, so creating the folder
    // there fails. The "good" installation comes first, so something is already staged when the
    // failure hits.
    void aFileInPlaceOfTheApplicationFolderFailsTheRun()
    {
        QVERIFY(QDir().mkpath(path("good/extensions")));
        QVERIFY(TestFiles::write(path("bad/extensions/com.corvanelabs.pellmark"), "a file"));
        const PhotoshopInstall bad = installation(path("bad/extensions"), 90);
        FakeInstallWorker worker(dataDir());
        RunEvents workerEvents(worker);
        LogCapture log;
        worker.startInstall({installation(path("good/extensions"), 80), bad});

        // Events stop at "failed" after one progress step: no "finished", and no further progress.
        QCOMPARE(workerEvents.list,
                 (QStringList{"progress 0", "text Installing...", "progress 1", "failed"}));
        // The usual words, then the place and the system's reason.
        const QStringList failures = log.lines().filter(
            QStringLiteral("Critical: \"Failed to create app directory inside extension dir: "));
        QCOMPARE(failures.size(), 1);
        // The logged line is passed as the failure message, so a mismatch shows the full text.
        QVERIFY2(failures.constFirst().contains(QStringLiteral("com.corvanelabs.pellmark")),
                 qPrintable(failures.constFirst()));
        // Exactly one retry is recorded, carrying the failing installation's plug-in path.
        QCOMPARE(worker.retries, QStringList{bad.pluginPath});
        QCOMPARE(worker.makeUninstallCalls, 0);
        // What was staged before the failure went with its staging folder.
        QCOMPARE(listed(), QSet<QString>());
        QCOMPARE(QDir(path("good/extensions")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList());

        // A later uninstall over both folders leaves the plain file where the application folder
        // would be, because it is not the product's.
        FakeInstallWorker uninstaller(dataDir());
        uninstaller.folders = QStringList{path("good/extensions"), path("bad/extensions")};
        uninstaller.startUninstall();
        QVERIFY(!QFileInfo::exists(path("good/extensions/com.corvanelabs.pellmark")));
        QVERIFY(QFileInfo(path("bad/extensions/com.corvanelabs.pellmark")).isFile());
    }

    // A first install succeeds. A second run then has dependenciesWork set to false.
    void failingDependencyStepFailsTheRun()
    {
        const QString app = path("cep/extensions/com.corvanelabs.pellmark");
        QVERIFY(QDir().mkpath(path("cep/extensions")));
        {
            FakeInstallWorker first(dataDir());
            first.startInstall({installation(path("cep/extensions"))});
        }
        verifyInstalled(app);

        // A runtime installer that cannot be set up.
        FakeInstallWorker worker(dataDir());
        worker.dependenciesWork = false;
        RunEvents workerEvents(worker);
        worker.startInstall({installation(path("cep/extensions"))});

        // This run fails straight after "text Installing...", with no progress step.
        QCOMPARE(workerEvents.list, (QStringList{"progress 0", "text Installing...", "failed"}));
        // The previous installation stays whole, and listed.
        verifyInstalled(app);
        const auto files = payloadIn(app).keys();
        QCOMPARE(listed(), QSet<QString>(files.cbegin(), files.cend()));
        // Only the application folder remains, so the failed run left no staging or aside folder.
        QCOMPARE(QDir(path("cep/extensions")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{"com.corvanelabs.pellmark"});
    }

    // The worker's folders tell the uninstall which extensions folders to search.
    void uninstallRunRemovesEverythingOnce()
    {
        const QString app = path("cep/extensions/com.corvanelabs.pellmark");
        QVERIFY(QDir().mkpath(path("cep/extensions")));
        {
            FakeInstallWorker installer(dataDir());
            installer.startInstall({installation(path("cep/extensions"))});
        }
        FakeInstallWorker worker(dataDir());
        worker.folders = QStringList{path("cep/extensions")};
        RunEvents workerEvents(worker);
        LogCapture log;
        worker.startUninstall();
        // An uninstall emits no text events: one progress step, then finished.
        QCOMPARE(workerEvents.list, (QStringList{"progress 1", "finished false"}));
        QCOMPARE(worker.removeUninstallCalls, 1);
        // The application folder goes, but its extensions folder stays, and the list file itself
        // is deleted.
        QVERIFY(!QFileInfo::exists(app));
        QVERIFY(QFileInfo(path("cep/extensions")).isDir());
        QVERIFY(!QFileInfo::exists(listPath()));
        QCOMPARE(log.count("Debug: \"uninstallInstalledFiles: removed"), 1);

        // Clears the captured lines so the counts below cover only the second run.
        log.clear();
        // A second uninstall with no list still finishes: it logs that there is none, removes no
        // files, and removes the uninstall entry again.
        worker.startUninstall();
        QCOMPARE(workerEvents.list,
                 (QStringList{"progress 1", "finished false", "progress 1", "finished false"}));
        QCOMPARE(worker.removeUninstallCalls, 2);
        QVERIFY(log.contains(
            QStringLiteral("Debug: \"loadInstalledFilesList: unable to open '%1': there is none\"")
                .arg(QDir::toNativeSeparators(listPath()))));
        QCOMPARE(log.count("Debug: \"uninstallInstalledFiles: removed"), 0);
    }

    // A link where the application folder goes leads elsewhere: it is removed, or the run
    // fails; the folder it points to is never entered.
    void linkAtTheApplicationFolder_data()
    {
        QTest::addColumn<bool>("removable");
        QTest::newRow("removable") << true;
        QTest::newRow("cannot be removed") << false;
    }
    // The "cannot be removed" row needs the mount namespace entered in main to make the extensions
    // folder read-only; without it the row is skipped, giving MountNamespace::failure() as the
    // reason.
    void linkAtTheApplicationFolder()
    {
        QFETCH(bool, removable);
#ifdef Q_OS_WIN
        Q_UNUSED(removable)
        QSKIP("Symbolic links need a privilege the test prefix does not grant");
#else
        if (!removable && !MountNamespace::isEntered())
            QSKIP(qPrintable(MountNamespace::failure()));
        const QString extensions = path("cep/extensions");
        const QString app = extensions + "/com.corvanelabs.pellmark";
        QVERIFY(TestFiles::write(path("target/own.txt"), "keep me"));
        QVERIFY(QDir().mkpath(extensions));
        // The application folder's place becomes a symbolic link to target, which holds own.txt.
        QVERIFY(QFile::link(path("target"), app));
        if (!removable)
            QVERIFY(MountNamespace::makeReadOnly(extensions));

        FakeInstallWorker worker(dataDir());
        RunEvents workerEvents(worker);
        LogCapture log;
        worker.startInstall({installation(extensions)});
        // The read-only mount is lifted right after the run, so the checks below and removal of
        // the temporary folder can touch the tree again.
        if (!removable)
            QVERIFY(MountNamespace::unmount(extensions));

        // Whether or not the link was removed, target still holds exactly own.txt, so nothing was
        // written through the link.
        QCOMPARE(TestFiles::read(path("target/own.txt")), QByteArray("keep me"));
        QCOMPARE(QDir(path("target")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{"own.txt"});
        QVERIFY(log.contains(QStringLiteral("Warning: \"Replacing link %1\"").arg(app)));
        if (removable) {
            QCOMPARE(workerEvents.list.last(), QStringLiteral("finished false"));
            QVERIFY(!QFileInfo(app).isSymLink());
            verifyInstalled(app);
        } else {
            QCOMPARE(workerEvents.list.last(), QStringLiteral("failed"));
            QVERIFY(!workerEvents.list.contains("finished false"));
            // Exactly one critical line about the link. Zero uninstall entry calls show the run
            // stopped before that step.
            QVERIFY(log.count(QStringLiteral("Critical: \"Unable to remove link %1: ").arg(app)) ==
                    1);
            QCOMPARE(worker.makeUninstallCalls, 0);
        }
#endif
    }

    // A list that cannot be read in full names files that cannot be known: the run fails and
    // leaves the list, the files and the uninstall entry as they are.
    void unreadableListFailsBothRuns_data()
    {
        QTest::addColumn<QString>("list");
        QTest::newRow("over 2 GiB") << "huge";
        QTest::newRow("a folder") << "folder";
        QTest::newRow("a named pipe") << "fifo";
    }
    // Each row makes the list unreadable in its own way. Both an uninstall and an install must
    // then fail, leaving the installed file, the list's size and kind, and the uninstall entry as
    // they were.
    void unreadableListFailsBothRuns()
    {
        QFETCH(QString, list);
        const QString app = path("cep/extensions/com.corvanelabs.pellmark");
        QVERIFY(TestFiles::write(app + "/index.html", "installed"));
        if (list == QLatin1String("huge")) {
            QFile file(listPath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.write(app.toUtf8() + "/index.html\n") > 0);
            // qint64(2) << 30 is 2147483648, so the file grows to 2147483649 bytes, one past 2
            // GiB, while only its first line holds data.
            QVERIFY(file.resize((qint64(2) << 30) + 1)); // sparse
        } else if (list == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(listPath()));
        } else {
#ifdef Q_OS_WIN
            QSKIP("Named pipes are no files in folders on Windows");
#else
            // Creates a named pipe, readable and writable by the owner only, where the list file
            // should be.
            QVERIFY(::mkfifo(QFile::encodeName(listPath()).constData(), 0600) == 0);
#endif
        }
        // Taken before the runs so the list's size and kind can be compared after both.
        const QFileInfo before(listPath());

        FakeInstallWorker uninstaller(dataDir());
        uninstaller.folders = QStringList{path("cep/extensions")};
        RunEvents uninstallEvents(uninstaller);
        LogCapture log;
        uninstaller.startUninstall();
        // The uninstall fails after its single progress step and never removes the uninstall
        // entry.
        QCOMPARE(uninstallEvents.list, (QStringList{"progress 1", "failed"}));
        QCOMPARE(uninstaller.removeUninstallCalls, 0);
        QVERIFY(log.count(QStringLiteral("Critical: \"Unable to read %1").arg(listPath())) == 1);

        FakeInstallWorker installer(dataDir());
        RunEvents installEvents(installer);
        installer.startInstall({installation(path("cep/extensions"))});
        // The install fails right after "text Installing..." and never makes the uninstall entry.
        QCOMPARE(installEvents.list, (QStringList{"progress 0", "text Installing...", "failed"}));
        QCOMPARE(installer.makeUninstallCalls, 0);

        QCOMPARE(TestFiles::read(app + "/index.html"), QByteArray("installed"));
        const QFileInfo after(listPath());
        QCOMPARE(after.size(), before.size());
        QCOMPARE(after.isDir(), before.isDir());
    }

    // Before it writes anything, a run records the files of earlier runs and every file it
    // may write: whenever it stops, the list names every file of the product on the disk.
    void theListIsAJournal()
    {
        const QString extensions = path("cep/extensions");
        const QString old = extensions + "/com.corvanelabs.pellmark/old.txt";
        QVERIFY(TestFiles::write(old, "from an earlier version"));
        // The list starts out naming one file from an earlier version.
        QVERIFY(TestFiles::write(listPath(), old.toUtf8() + "\n"));
        const auto payload = payloadIn(extensions + "/com.corvanelabs.pellmark").keys();
        const QSet<QString> planned(payload.cbegin(), payload.cend());

        FakeInstallWorker worker(dataDir());
        QSet<QString> duringTheRun;
        bool oldKept = false;
        // Runs in the middle of the install, after the list is written. It takes a snapshot of the
        // list and records whether the old file still exists at that moment.
        worker.onInstallDependencies = [&] {
            duringTheRun = listed();
            oldKept = QFileInfo::exists(old);
        };
        RunEvents workerEvents(worker);
        worker.startInstall({installation(extensions)});
        QCOMPARE(workerEvents.list.last(), QStringLiteral("finished false"));
        // The staging folder and the folder the old one is put aside as are named too.
        QSet<QString> folders;
        for (const QString &entry : std::as_const(duringTheRun)) {
            if (entry.startsWith("swap-folder:"))
                folders.insert(entry);
        }
        // Exactly two swap-folder lines, both named after the application folder plus a dot and a
        // suffix, as checked below.
        QCOMPARE(folders.size(), 2);
        for (const QString &entry : std::as_const(folders))
            QVERIFY2(entry.startsWith("swap-folder:" + extensions + "/com.corvanelabs.pellmark."),
                     qPrintable(entry));
        // Set difference and union: the snapshot without the two folder lines equals the new
        // payload paths plus the old file.
        QCOMPARE(duringTheRun - folders, planned + QSet<QString>{old});
        QVERIFY(oldKept); // until the new folder takes its place
        QVERIFY(!QFileInfo::exists(old));
        // By the end the old file and both folder lines are gone from the list.
        QCOMPARE(listed(), planned); // the exact list at the end
    }

    // A run after one killed part-way through its swap finds what the journal names and
    // settles it before anything else: an application folder that stands stays (the old one or
    // the new one, whole), a missing one gets the old one back, the other folders go, and the
    // list names what is left.
    void anInterruptedSwapIsSettled_data()
    {
        QTest::addColumn<QString>("app");     // what is in place: "old", "new" or "" (nothing)
        QTest::addColumn<QString>("staging"); // what the staging folder holds, if it stands
        QTest::addColumn<QString>("aside");   // what the aside folder holds, if it stands
        QTest::addColumn<QString>("left");    // what the application folder holds after

        QTest::newRow("killed while staging") << "old"
                                              << "new"
                                              << ""
                                              << "old";
        // The only row with no application folder: the aside folder holds the old content, so it
        // is put back, and the warning below is checked.
        QTest::newRow("killed with the old folder aside") << ""
                                                          << "new"
                                                          << "old"
                                                          << "old";
        QTest::newRow("killed before the old folder went") << "new"
                                                           << ""
                                                           << "old"
                                                           << "new";
        QTest::newRow("killed after the swap in one step") << "new"
                                                           << "old"
                                                           << ""
                                                           << "new";
        QTest::newRow("killed after the old folder went") << "new"
                                                          << ""
                                                          << ""
                                                          << "new";
    }
    void anInterruptedSwapIsSettled()
    {
        QFETCH(QString, app);
        QFETCH(QString, staging);
        QFETCH(QString, aside);
        QFETCH(QString, left);
        const QString extensions = path("cep/extensions");
        const QString base = extensions + "/com.corvanelabs.pellmark";
        // Two swap-folder lines name a staging folder and an aside folder beside the application
        // folder with the same suffix. Together with base/index.html added below, the list has
        // three lines.
        QSet<QString> entries{"swap-folder:" + base + ".new-k1ll3d00",
                              "swap-folder:" + base + ".old-k1ll3d00"};
        for (const auto &[folder, content] : {std::pair<QString, QString>{base, app},
                                              {base + ".new-k1ll3d00", staging},
                                              {base + ".old-k1ll3d00", aside}}) {
            // Empty content means that folder is not created at all.
            if (!content.isEmpty())
                QVERIFY(TestFiles::write(folder + "/index.html", content.toUtf8()));
        }
        entries.insert(base + "/index.html");
        // Built from a QSet, so the test fixes no order for the lines.
        QVERIFY(TestFiles::write(
            listPath(), QStringList(entries.cbegin(), entries.cend()).join('\n').toUtf8()));

        // The run stops after its journal is saved: what it settled is what the list shows.
        FakeInstallWorker worker(dataDir());
        // The run then fails at the dependency step, so no new payload is installed and index.html
        // shows only what settling left.
        worker.dependenciesWork = false;
        LogCapture log;
        worker.startInstall({installation(extensions)});
        // For example, in the row "killed with the old folder aside", app is empty and left is
        // "old": the aside folder's index.html must now stand at base.
        QCOMPARE(TestFiles::read(base + "/index.html"), left.toUtf8());
        QCOMPARE(QDir(extensions).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{"com.corvanelabs.pellmark"});
        QCOMPARE(listed(), QSet<QString>{base + "/index.html"});
        if (app.isEmpty())
            QVERIFY(log.contains(QStringLiteral("Warning: \"Put %1.old-k1ll3d00 back in place of "
                                                "%1, left aside by an interrupted run\"")
                                     .arg(base)));

        // An uninstall that finds the same settles it the same way, and removes all.
        TestFiles::write(listPath(),
                         QStringList(entries.cbegin(), entries.cend()).join('\n').toUtf8());
        // The first run removed the aside folder, so it is made again with old content before the
        // uninstall, whatever the row.
        QVERIFY(TestFiles::write(base + ".old-k1ll3d00/index.html", "old"));
        FakeInstallWorker uninstaller(dataDir());
        uninstaller.folders = QStringList{extensions};
        RunEvents events(uninstaller);
        uninstaller.startUninstall();
        QCOMPARE(events.list.last(), QStringLiteral("finished false"));
        // The extensions folder ends empty: the application, staging and aside folders all go.
        QCOMPARE(QDir(extensions).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList());
    }

    // The list is hostile input: a folder line names only this product's staging and old
    // folders in the run's extensions folders, or nothing is done with it.
    void folderLinesOfOtherFoldersAreIgnored()
    {
        const QString extensions = path("cep/extensions");
        // Four lines to refuse: another extension, the application folder itself, a path below a
        // staging folder, and a properly named old folder outside the run's extensions folders.
        const QStringList others{extensions + "/other.panel",
                                 extensions + "/com.corvanelabs.pellmark",
                                 extensions + "/com.corvanelabs.pellmark.new-abcd1234/below",
                                 path("elsewhere") + "/com.corvanelabs.pellmark.old-abcd1234"};
        QStringList lines;
        for (const QString &folder : others) {
            QDir().mkpath(folder);
            QVERIFY(TestFiles::write(folder + "/keep.txt", "someone else's"));
            lines.append("swap-folder:" + folder);
        }
        QVERIFY(TestFiles::write(listPath(), lines.join('\n').toUtf8()));
        FakeInstallWorker uninstaller(dataDir());
        uninstaller.folders = QStringList{extensions};
        uninstaller.startUninstall();
        for (const QString &folder : others)
            QCOMPARE(TestFiles::read(folder + "/keep.txt"), QByteArray("someone else's"));
    }

    // A file of an earlier run that could not be removed is still on the disk: a successful
    // run keeps it listed, or no later uninstall would know it.
    void aSuccessfulRunKeepsWhatItCouldNotRemoveListed()
    {
        // userBase below is path("user"), so this folder lies under it.
        const QString extensions = path("user/cep/extensions");
        // Not below the user's or the machine's folder: the run may not act there.
        const QString refused = path("elsewhere/extensions");
        const QString kept = refused + "/com.corvanelabs.pellmark/old.txt";
        const QString gone = extensions + "/com.corvanelabs.pellmark/old.txt";
        QVERIFY(TestFiles::write(kept, "from an earlier version"));
        QVERIFY(TestFiles::write(gone, "from an earlier version"));
        // The list names one file in each folder. Only the one under userBase may be removed.
        QVERIFY(TestFiles::write(listPath(), kept.toUtf8() + '\n' + gone.toUtf8() + '\n'));
        const auto payload = payloadIn(extensions + "/com.corvanelabs.pellmark").keys();
        const QSet<QString> planned(payload.cbegin(), payload.cend());

        FakeInstallWorker worker(dataDir());
        worker.userBase = path("user");
        worker.folders = QStringList{extensions, refused};
        RunEvents workerEvents(worker);
        LogCapture log;
        worker.startInstall({installation(extensions)});
        QCOMPARE(workerEvents.list.last(), QStringLiteral("finished false"));
        QVERIFY(log.contains(
            QStringLiteral("Critical: \"Keeping %1 listed: its extensions folder cannot be "
                           "used safely\"")
                .arg(kept)));
        // The refused file stays on disk and is logged as critical, yet the run still finishes.
        QCOMPARE(TestFiles::read(kept), QByteArray("from an earlier version"));
        QVERIFY(!QFileInfo::exists(gone));
        // The final list is the new payload plus the file that could not be removed.
        QCOMPARE(listed(), planned + QSet<QString>{kept});
    }

    // Failures that used to end on the success page.
    void failuresAtTheEndFailTheRun_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("the uninstall entry cannot be written") << "entry";
        QTest::newRow("the list cannot be saved") << "list";
    }
    // In the "entry" row, uninstallWorks is false, so the uninstall entry step fails. In the
    // "list" row, the hook swaps the list file for a folder of the same name at that step, so the
    // list cannot be saved afterwards.
    void failuresAtTheEndFailTheRun()
    {
        QFETCH(QString, failure);
        const QString extensions = path("cep/extensions");
        QVERIFY(QDir().mkpath(extensions));
        FakeInstallWorker worker(dataDir());
        worker.uninstallWorks = failure != QLatin1String("entry");
        if (failure == QLatin1String("list"))
            worker.onMakeUninstall = [this] {
                QVERIFY(QFile::remove(listPath()));
                QVERIFY(QDir().mkpath(listPath()));
            };
        RunEvents workerEvents(worker);
        worker.startInstall({installation(extensions)});
        QCOMPARE(workerEvents.list.last(), QStringLiteral("failed"));
        // A failure at the end must not be preceded by a "finished false" event.
        QVERIFY(!workerEvents.list.contains("finished false"));
    }

    void runtimeInstallers_data()
    {
        QTest::addColumn<bool>("is64BitWindows");
        QTest::addColumn<QStringList>("run");
        QTest::addColumn<QStringList>("emitted");
        QTest::newRow("32-bit Windows")
            << false << QStringList{"another.exe"}
            << QStringList{"progress 1", "text Installing dependencies (1/1)..."};
        QTest::newRow("64-bit Windows")
            << true << QStringList{"another.exe", "vcredist_x64.exe"}
            << QStringList{"progress 1", "text Installing dependencies (1/2)...", "progress 2",
                           "text Installing dependencies (2/2)..."};
    }
    // Calls installDependencies directly, without an install run. On 32-bit only another.exe runs;
    // on 64-bit both run in order, each with an "(i/n)" text and progress counted from 1.
    void runtimeInstallers()
    {
        QFETCH(bool, is64BitWindows);
        QFETCH(QStringList, run);
        QFETCH(QStringList, emitted);
        QVERIFY(TestFiles::write(path("redist/vcredist_x64.exe"), "x64 runtime"));
        QVERIFY(TestFiles::write(path("redist/another.exe"), "runtime"));

        FakeInstallWorker worker(dataDir());
        worker.redistFolder = path("redist");
        worker.is64BitWindows = is64BitWindows;
        RunEvents workerEvents(worker);
        // Returns true when every runtime installer ran.
        QVERIFY(worker.installDependencies());
        QCOMPARE(workerEvents.list, emitted);
        QCOMPARE(worker.runtimeRuns.size(), run.size());
        for (int i = 0; i < run.size(); ++i) {
            // Each recorded run has an absolute path, a file that existed when it ran, and the
            // arguments /q /norestart.
            const FakeInstallWorker::RuntimeRun &runtime = worker.runtimeRuns.at(i);
            const QFileInfo file(runtime.path);
            QCOMPARE(file.fileName(), run.at(i));
            QVERIFY(file.isAbsolute());
            QVERIFY(runtime.existed);
            QCOMPARE(runtime.arguments, (QStringList{"/q", "/norestart"}));
            // A fresh folder of its own, gone afterwards.
            QVERIFY(file.absolutePath() != path("redist"));
            QVERIFY(file.absolutePath().contains("{A3D7215B-9C40-4F1E-B8A2-3E6C9D07F514}"));
            QVERIFY(!QFileInfo::exists(file.absolutePath()));
        }
    }

    // With no redistFolder set, installDependencies succeeds, emits nothing and runs nothing.
    void noRuntimeFolderOnlyPrepares()
    {
        FakeInstallWorker worker(dataDir());
        RunEvents workerEvents(worker);
        QVERIFY(worker.installDependencies());
        QVERIFY(workerEvents.list.isEmpty());
        QVERIFY(worker.runtimeRuns.isEmpty());
    }
};

int main(int argc, char *argv[])
{
    // Before any thread exists.
    MountNamespace::enter();
    // MountNamespace::enter was called before this line creates the application; its result is not
    // checked here, and tests ask isEntered instead.
    QCoreApplication app(argc, argv);
    TestInstallRun test;
    // qExec runs every private slot in turn, calling init before each one and before each data
    // row.
    return QTest::qExec(&test, argc, argv);
}
#include "tst_installrun.moc"
