/*
 * Runs as root and builds Wine-style prefixes under a fresh temporary folder, then alters one part
 * at a time (its owner, its mode bits, or a symlink in its place) to check which changes
 * WinePrefix::machineRefusal rejects and what reason it gives. Other tests hand a whole prefix to
 * a standard uid and drive PhotoshopUtil and InstallWorker against it. One races a renaming thread
 * against InstallWorker::makeUninstall. The rest check how Handover picks and cleans temporary
 * folders, and SafeFolder::startProgram's refusals. The static helpers return false instead of
 * failing, so every caller wraps them in QVERIFY.
 */
#include "fixtureprefix.h"
#include "install/handover.h"
#include "installworker.h"
#include "logcapture.h"
#include "photoshoputil.h"
#include "platform/wine/wineprefix.h"
#include "system/runlock.h"
#include "testfiles.h"

#include <QDirIterator>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

// The elevated run (root) on a Wine prefix acts only on a machine whose machine-level parts root
// owns, reaches them from the prefix folder it opened at the start, and never runs, reads or
// writes what a standard user can swap in: the attacks a user who owns some of the prefix or
// the temporary folder would try.
class TestMachineBoundary : public QObject
{
    Q_OBJECT

private:
    // Passed to lchown to hand parts to a non-root owner; refusal texts quote it, as in "owned by
    // uid 4321".
    static constexpr uid_t user = 4321; // a standard user of the machine
    // Recreated by init before each test function and each data row; reset drops the previous
    // QTemporaryDir, which removes its folder and everything in it.
    QScopedPointer<QTemporaryDir> temp;

    // Joins a relative name such as "rootowned/system.reg" onto the current temporary folder;
    // nothing is created.
    QString path(const QString &relative) const { return QDir(temp->path()).filePath(relative); }

    // lchown does not follow a symlink, so a link itself changes owner, not what it leads to; the
    // same number is set as uid and gid.
    static bool own(const QString &path, uid_t owner)
    {
        return ::lchown(QFile::encodeName(path).constData(), owner, owner) == 0;
    }
    // chmod follows links, so a link's target gets the bits; bits are the raw octal mode, so 01777
    // also sets the sticky bit.
    static bool mode(const QString &path, mode_t bits)
    {
        return ::chmod(QFile::encodeName(path).constData(), bits) == 0;
    }
    // Chowns the folder, then every entry below it, hidden ones included, and keeps going past a
    // failure; the result is false if any single chown failed.
    static bool ownTree(const QString &folder, uid_t owner)
    {
        bool ok = own(folder, owner);
        QDirIterator it(folder,
                        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            ok = own(it.next(), owner) && ok;
        return ok;
    }
    static bool replaceWithLink(const QString &entry, const QString &target)
    {
        // The real entry is renamed aside to "<entry>.moved" first, and the link is tried only if
        // that rename worked.
        return QFile::rename(entry, entry + QStringLiteral(".moved")) && QFile::link(target, entry);
    }

    // A root-owned prefix as an administrator keeps it, with the registry of a Photoshop.
    QString machine(const QString &name)
    {
        // Returns an empty string on any failure; each caller checks it with QVERIFY before use.
        const QString folder = path(name);
        FixturePrefix prefix(folder, true);
        if (!prefix.isValid() ||
            !prefix.addPhotoshop(BasePhotoshopUtil::View64Key, QStringLiteral("90.0"),
                                 QStringLiteral("C:\\Program Files\\Adobe\\PS"), 16, 0, true))
            return QString();
        return folder;
    }

private slots:
    // A skip here skips every test function: handing files to another uid with lchown needs root.
    void initTestCase()
    {
        if (geteuid() != 0)
            QSKIP("Runs as root, as the installer does, to play a standard user");
    }

    void init()
    {
        // QTemporaryDir makes its folder with mode 0700; the next line widens it to 0755.
        temp.reset(new QTemporaryDir);
        QVERIFY(temp->isValid());
        QVERIFY(mode(temp->path(), 0755));
    }

    // Each part gets up to three rows: handed to uid 4321, made group-writable, or replaced by a
    // link to root's own copy. refusal is matched as a substring of the reason machineRefusal
    // gives.
    void machineRule_data()
    {
        QTest::addColumn<QString>("part"); // in the prefix folder
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("refusal"); // empty: the machine is accepted
        // The untouched machine must be accepted, so each refusal below comes from that row's own
        // change.
        QTest::newRow("as made") << QString() << QString() << QString();
        const QStringList parts = {QString(),
                                   QStringLiteral("dosdevices"),
                                   QStringLiteral("drive_c"),
                                   QStringLiteral("drive_c/Program Files"),
                                   QStringLiteral("drive_c/Program Files (x86)"),
                                   QStringLiteral("drive_c/Program Files (x86)/Common Files"),
                                   QStringLiteral("drive_c/ProgramData"),
                                   QStringLiteral("system.reg")};
        for (const QString &part : parts) {
            // The empty part stands for the prefix folder itself and is named "prefix", giving
            // rows such as "prefix: a user's".
            const QString name = part.isEmpty() ? QStringLiteral("prefix") : part;
            QTest::newRow(qPrintable(name + QStringLiteral(": a user's")))
                << part << QStringLiteral("owner") << QStringLiteral("owned by uid 4321");
            // ProgramData gets no g+w row; its own mode rows below test 1777 and 0777 instead.
            if (part != QLatin1String("drive_c/ProgramData"))
                QTest::newRow(qPrintable(name + QStringLiteral(": group-writable")))
                    << part << QStringLiteral("g+w") << QStringLiteral("others may change it");
            // Only parts inside the prefix are replaced by links, never the prefix folder itself.
            if (!part.isEmpty())
                QTest::newRow(qPrintable(name + QStringLiteral(": a link to root's own")))
                    << part << QStringLiteral("link") << QStringLiteral("a link");
        }
        // As Windows' own: users may add entries of their own, not touch anyone else's.
        QTest::newRow("ProgramData: sticky, writable by all")
            << QStringLiteral("drive_c/ProgramData") << QStringLiteral("1777") << QString();
        // Differs from the accepted row above only in the sticky bit, and is refused.
        QTest::newRow("ProgramData: writable by all")
            << QStringLiteral("drive_c/ProgramData") << QStringLiteral("0777")
            << QStringLiteral("others may change it");
        // dosdevices/c: is made a link to the root-owned folder outside the prefix; being root's
        // own does not make it accepted.
        QTest::newRow("c: outside the prefix")
            << QStringLiteral("dosdevices/c:") << QStringLiteral("outside")
            << QStringLiteral("leads outside the prefix");
    }
    void machineRule()
    {
        QFETCH(QString, part);
        QFETCH(QString, change);
        QFETCH(QString, refusal);
        const QString prefix = machine(QStringLiteral("prefix"));
        QVERIFY(!prefix.isEmpty());
        // Root's own folders that a link could lead to.
        QVERIFY(QDir().mkpath(path("rootowned/drive_c/users")));
        QVERIFY(TestFiles::write(path("rootowned/system.reg"), "WINE REGISTRY Version 2\n"));
        // With an empty part, QDir::filePath returns the prefix folder itself, so the owner and
        // g+w rows act on it.
        const QString target = QDir(prefix).filePath(part);
        if (change == QLatin1String("owner")) {
            QVERIFY(own(target, user));
        } else if (change == QLatin1String("g+w")) {
            // Folders keep their x bits as 0775 and files such as system.reg get 0664; both add
            // group write.
            QVERIFY(mode(target, QFileInfo(target).isDir() ? 0775 : 0664));
        } else if (change == QLatin1String("1777") || change == QLatin1String("0777")) {
            // The row's text is the mode read as octal: "1777" gives 01777.
            QVERIFY(mode(target, mode_t(change.toUInt(nullptr, 8))));
        } else if (change == QLatin1String("link")) {
            // A folder part is swapped for a link to the rootowned folder and system.reg for a
            // link to rootowned/system.reg, so each link leads to an entry of the same kind.
            QVERIFY(replaceWithLink(target, QFileInfo(target).isDir()
                                                ? path("rootowned")
                                                : path("rootowned/system.reg")));
        } else if (change == QLatin1String("outside")) {
            QVERIFY(QFile::remove(target));
            QVERIFY(QFile::link(path("rootowned"), target));
        }

        const WinePrefix machinePrefix(prefix);
        // An empty reason means the machine is accepted.
        const QString why = machinePrefix.machineRefusal();
        if (refusal.isEmpty())
            QVERIFY2(why.isEmpty(), qPrintable(why));
        else
            QVERIFY2(why.contains(refusal), qPrintable(why));
    }

    // A prefix a user owns is refused before anything is touched: no lock, no data folder, no
    // registry change; its owner's own run, which needs no elevation, goes on as ever.
    void userPrefixIsRefusedBeforeAnythingIsTouched()
    {
        const QString prefix = machine(QStringLiteral("prefix"));
        QVERIFY(!prefix.isEmpty());
        // Every entry is handed to the user, not only the prefix folder; the expected log line
        // still names only the prefix folder.
        QVERIFY(ownTree(prefix, user));
        // Kept so the test can show afterwards that the refused run wrote nothing to the registry.
        const QByteArray registry = TestFiles::read(prefix + QStringLiteral("/system.reg"));

        LogCapture log;
        const WinePrefix machinePrefix(prefix);
        PhotoshopUtil util(machinePrefix);
        // Detection returns false and records MachineRefused as the reason, with no installations
        // listed.
        QVERIFY(!util.detectInstallations());
        QCOMPARE(util.discovery(), BasePhotoshopUtil::Discovery::MachineRefused);
        QVERIFY(util.installations.isEmpty());
        InstallWorker worker(machinePrefix);
        bool failed = false;
        connect(&worker, &BaseInstallWorker::failed, this, [&failed] { failed = true; });
        // failed is checked right after the call returns, so the refusal must be signalled before
        // startUninstall returns.
        worker.startUninstall();
        QVERIFY(failed);
        QCOMPARE(worker.failure, RunFailure::MachineRefused);
        // The refusal is logged at critical level and names the prefix path and its owner's uid.
        QVERIFY(log.contains(QStringLiteral("Critical: \"Refusing this machine: %1: it is owned "
                                            "by uid 4321, not root\"")
                                 .arg(prefix)));
        QCOMPARE(TestFiles::read(prefix + QStringLiteral("/system.reg")), registry);
        // Neither the run lock file nor the data folder under ProgramData exists, so the refusal
        // came before either was made.
        QVERIFY(!QFileInfo::exists(prefix + QStringLiteral("/.pellmark.lock")));
        QVERIFY(!QFileInfo::exists(
            prefix + QStringLiteral("/drive_c/ProgramData/com.corvanelabs.pellmark")));
    }

    // The registry read at the start is written back to the same prefix folder, however the
    // prefix's path is swapped meanwhile: another machine's registry never changes.
    void registrySavedThroughTheHeldFolder()
    {
        const QString prefix = machine(QStringLiteral("prefix"));
        // A second valid machine, which the swapper links in at the prefix's path; its system.reg
        // must end unchanged.
        const QString other = machine(QStringLiteral("other"));
        QVERIFY(!prefix.isEmpty() && !other.isEmpty());
        const QByteArray others = TestFiles::read(other + QStringLiteral("/system.reg"));
        // Opened before the swapper starts, while the path still leads to the real prefix.
        const WinePrefix held(prefix);
        InstallWorker worker(held);

        std::atomic<bool> done{false};
        // Renames the real folder aside, puts a symlink to the other machine at its name, yields,
        // then undoes both; a failed rename just starts the next try.
        std::thread swapper([&] {
            const QByteArray real = QFile::encodeName(prefix);
            const QByteArray moved = QFile::encodeName(path("prefix.moved"));
            const QByteArray elsewhere = QFile::encodeName(other);
            // done is atomic because the main thread sets it while this thread reads it.
            while (!done) {
                // The path leads to the other machine for a moment, then back.
                if (::rename(real.constData(), moved.constData()) == 0) {
                    ::symlink(elsewhere.constData(), real.constData());
                    // Gives other threads a chance to run while the path leads to the other
                    // machine, widening that window.
                    std::this_thread::yield();
                    ::unlink(real.constData());
                    ::rename(moved.constData(), real.constData());
                }
            }
        });
        int written = 0;
        // Forty writes raise the chance that some of them fall inside a swap window.
        for (int round = 0; round < 40; ++round)
            written += worker.makeUninstall() ? 1 : 0;
        done = true;
        swapper.join();
        // Every write succeeded despite the swaps.
        QCOMPARE(written, 40);
        QCOMPARE(TestFiles::read(other + QStringLiteral("/system.reg")), others);
        // The entry written is found in the prefix's own registry.
        QVERIFY(TestFiles::read(prefix + QStringLiteral("/system.reg"))
                    .contains("A3D7215B-9C40-4F1E-B8A2-3E6C9D07F514"));
    }

    // The hand-over's folder is made only where no user can change any folder above it; a
    // temporary folder a user controls is passed over for the system's own.
    void handOverFolderOnlyWhereNoUserReaches_data()
    {
        // Names a folder made below, which is given as TMPDIR; used says whether Handover takes
        // it.
        QTest::addColumn<QString>("tmpdir");
        QTest::addColumn<bool>("used");
        QTest::newRow("root's own") << QStringLiteral("roots") << true;
        QTest::newRow("a user's") << QStringLiteral("users") << false;
        // A root-owned folder is refused when its parent is the user's, since that parent lets the
        // user rename or replace it.
        QTest::newRow("root's inside a user's") << QStringLiteral("users/roots") << false;
        // Refused even though the link leads to the accepted roots folder.
        QTest::newRow("a link to root's") << QStringLiteral("link") << false;
        QTest::newRow("writable by all") << QStringLiteral("open") << false;
        // As with ProgramData, the sticky 01777 folder is accepted while a plain 0777 one is not.
        QTest::newRow("sticky, writable by all") << QStringLiteral("sticky") << true;
    }
    void handOverFolderOnlyWhereNoUserReaches()
    {
        QFETCH(QString, tmpdir);
        QFETCH(bool, used);
        QVERIFY(QDir().mkpath(path("roots")));
        QVERIFY(QDir().mkpath(path("users/roots")));
        // Only users is handed over; users/roots stays root's, so that row tests the folder above.
        QVERIFY(own(path("users"), user));
        QVERIFY(QFile::link(path("roots"), path("link")));
        QVERIFY(QDir().mkpath(path("open")));
        QVERIFY(mode(path("open"), 0777));
        QVERIFY(QDir().mkpath(path("sticky")));
        QVERIFY(mode(path("sticky"), 01777));

        const QByteArray saved = qgetenv("TMPDIR");
        // TMPDIR is restored on the line after the call, before any QVERIFY could end the test
        // early and leave it changed.
        qputenv("TMPDIR", QFile::encodeName(path(tmpdir)));
        QString reason;
        const SafeFolder chosen = Handover::openTemporary(&reason);
        qputenv("TMPDIR", saved);
        QVERIFY2(chosen.isValid(), qPrintable(reason));
        // Compared with the canonical path, so choosing the link row's target roots would still
        // count as using it and fail that row.
        const QString wanted = QFileInfo(path(tmpdir)).canonicalFilePath();
        QCOMPARE(chosen.finalPath() == wanted, used);
        // A refused TMPDIR must give way to /tmp or /var/tmp, not to some other folder.
        if (!used)
            QVERIFY(chosen.finalPath() == QLatin1String("/tmp") ||
                    chosen.finalPath() == QLatin1String("/var/tmp"));
    }

    // What a killed hand-over left goes with the next run; a folder a running copy holds, or
    // one someone else made, stays.
    void leftoversOfAKilledHandOverGo()
    {
        // TMPDIR stays pointed at the test folder until removeLeftovers has run, so that call
        // looks in the same folder as makeFolder.
        const QByteArray saved = qgetenv("TMPDIR");
        QVERIFY(QDir().mkpath(path("tmp")));
        qputenv("TMPDIR", QFile::encodeName(path("tmp")));
        const SafeFolder tmp = Handover::openTemporary();
        QVERIFY(tmp.isValid());
        QString dead;
        QString alive;
        {
            const SafeFolder deadFolder = Handover::makeFolder(tmp, &dead);
            QVERIFY(deadFolder.isValid());
            QVERIFY(TestFiles::write(path("tmp/" + dead + "/uninstall-abcdefgh.exe"), "copy"));
        }
        const SafeFolder aliveFolder = Handover::makeFolder(tmp, &alive);
        QVERIFY(aliveFolder.isValid());
        // markInUse makes this folder count as held by a running copy while aliveFolder lives.
        QVERIFY(aliveFolder.markInUse());
        // Named like the hand-over's folders but owned by uid 4321, so it must survive the
        // cleanup.
        const QString foreign = QStringLiteral("pellmark-uninstall-zzzzzzzz");
        QVERIFY(QDir().mkpath(path("tmp/" + foreign)));
        QVERIFY(own(path("tmp/" + foreign), user));
        // Root-owned and 0700, but not made by makeFolder; it must survive too.
        const QString unrelated = QStringLiteral("pellmark-uninstall-notours");
        QVERIFY(QDir().mkpath(path("tmp/" + unrelated)));
        QVERIFY(mode(path("tmp/" + unrelated), 0700));

        Handover::removeLeftovers();
        qputenv("TMPDIR", saved);
        QVERIFY(!QFileInfo::exists(path("tmp/" + dead)));
        QVERIFY(QFileInfo::exists(path("tmp/" + alive)));
        QVERIFY(QFileInfo::exists(path("tmp/" + foreign)));
        QVERIFY(QFileInfo::exists(path("tmp/" + unrelated)));
    }

    // A program is started from the very file that was opened and judged: one that is not this
    // process's own, or a link, is never run.
    void onlyTheProcesssOwnFileIsStarted_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<bool>("runs");
        QTest::newRow("its own") << QStringLiteral("own") << true;
        QTest::newRow("a user's") << QStringLiteral("user") << false;
        QTest::newRow("a link to its own") << QStringLiteral("link") << false;
        // A hard link gives the file a second name, so its link count is two even though it is run
        // by its first name, "true".
        QTest::newRow("a second name") << QStringLiteral("hardlink") << false;
        QTest::newRow("group-writable") << QStringLiteral("g+w") << false;
    }
    void onlyTheProcesssOwnFileIsStarted()
    {
        QFETCH(QString, what);
        QFETCH(bool, runs);
        const QString program = path("true");
        // A copy of /bin/true, so any run that is allowed exits with 0.
        QVERIFY(QFile::copy(QStringLiteral("/bin/true"), program));
        QVERIFY(mode(program, 0755));
        // The name startProgram is asked for inside the opened folder; only the link row changes
        // it.
        QString name = QStringLiteral("true");
        if (what == QLatin1String("user")) {
            QVERIFY(own(program, user));
        } else if (what == QLatin1String("link")) {
            QVERIFY(QFile::link(program, path("linked")));
            name = QStringLiteral("linked");
        } else if (what == QLatin1String("hardlink")) {
            // "second" is never run; its only effect is the extra name on the file "true".
            QVERIFY(::link(QFile::encodeName(program).constData(),
                           QFile::encodeName(path("second")).constData()) == 0);
        } else if (what == QLatin1String("g+w")) {
            QVERIFY(mode(program, 0775));
        }
        // Opens the whole temporary folder; startProgram then finds name inside it.
        const SafeFolder folder = SafeFolder::open(temp->path());
        // Stays -1 unless the program ran, and is checked only on rows expected to run.
        int exitCode = -1;
        QCOMPARE(folder.startProgram(name, {}, true, &exitCode), runs);
        if (runs)
            QCOMPARE(exitCode, 0);
    }
};

// QTEST_GUILESS_MAIN builds a QCoreApplication, since these tests show no windows.
QTEST_GUILESS_MAIN(TestMachineBoundary)
#include "tst_machineboundary.moc"
