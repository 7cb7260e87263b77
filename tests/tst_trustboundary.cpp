/*
 * Runs an install worker as root against a temporary machine layout, to check that install and
 * uninstall refuse folders reached through links that leave the standard user's application-data
 * tree. Before each test, init builds a fresh tree. Parts of it are owned by the standard user,
 * and two victim trees are added: one owned by another uid and one by root, each holding files
 * named like the product's. worker() builds a fake worker aimed at that tree. Tests count its
 * finished and failed signals, read the captured log, and compare file snapshots taken before and
 * after the run.
 */
#include "fakeinstallworker.h"
#include "logcapture.h"
#include "mountnamespace.h"
#include "testfiles.h"

#include <QDirIterator>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

// The elevated run against links a standard user places above the application folder: it acts
// only in folders reached from the user's own application-data folder, owned by that user or
// root, and never loses a file outside them.
class TestTrustBoundary : public QObject
{
    Q_OBJECT

private:
    static constexpr uid_t user = 4000;  // the standard user whose machine it is
    static constexpr uid_t other = 4321; // another user
    // Recreated by init before every test function and every data row, so each run starts from an
    // untouched tree.
    QScopedPointer<QTemporaryDir> temp;

    // Every test path resolves under the temporary folder; for example, path("other") is
    // <temp>/other.
    QString path(const QString &relative) const { return QDir(temp->path()).filePath(relative); }
    QString appData() const { return path("profile/AppData"); }
    QString extensions() const { return appData() + "/Adobe/CEP/extensions"; }
    // The product folder inside the extensions folder. Install is expected to create it and
    // uninstall to remove it.
    QString app() const { return extensions() + "/com.corvanelabs.pellmark"; }
    // Sits outside the profile and holds files.txt, the list of installed paths that an uninstall
    // reads and removes.
    QString dataDir() const { return path("data/com.corvanelabs.pellmark"); }

    // Uses lchown so that links in the tree are re-owned themselves and not followed to their
    // targets. It keeps going after a failure and returns false if any entry, the top folder
    // included, could not be changed.
    static bool chownTree(const QString &folder, uid_t owner)
    {
        QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        bool ok = ::lchown(QFile::encodeName(folder).constData(), owner, owner) == 0;
        while (it.hasNext())
            ok = ::lchown(QFile::encodeName(it.next()).constData(), owner, owner) == 0 && ok;
        return ok;
    }

    // Every file below folder with its content.
    static QMap<QString, QByteArray> filesIn(const QString &folder)
    {
        QMap<QString, QByteArray> files;
        // Hidden adds dotfiles. Keys are full paths, so comparing two maps checks names, file
        // count and contents all at once.
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            files.insert(file, TestFiles::read(file));
        }
        return files;
    }

    // Builds a 64-bit install record whose only real host path is the extensions folder. The
    // application and plug-in paths are Windows-style strings that no test creates on disk.
    static PhotoshopInstall installation(const QString &extensionsPath)
    {
        PhotoshopInstall install;
        install.applicationPath = QStringLiteral("C:/Program Files/Adobe/Photoshop 90");
        install.pluginPath = install.applicationPath + QStringLiteral("/Plug-ins");
        install.extensionsPath = extensionsPath;
        install.version = 90;
        install.is64Bit = true;
        return install;
    }

    // The parent owns the worker, so a stack QObject in each test frees it at the end of that
    // test. The worker gets the user's application-data folder as userBase, the user's uid as
    // trustedUser, and the extensions folder as its only target folder.
    FakeInstallWorker *worker(QObject *parent)
    {
        auto *result = new FakeInstallWorker(dataDir(), parent);
        result->userBase = appData();
        result->trustedUser = user;
        result->folders = QStringList{extensions()};
        return result;
    }

    // Another user's profile and a folder of root's, each with a product folder in it whose
    // files an elevated run must never touch.
    void makeVictims()
    {
        // Both victims get the same layout: a product folder with a manifest and an index page,
        // plus an unrelated file beside it.
        for (const QString &victim : {path("other"), path("rootowned")}) {
            QVERIFY(TestFiles::write(victim + "/com.corvanelabs.pellmark/CSXS/manifest.xml",
                                     "not the installer's"));
            QVERIFY(TestFiles::write(victim + "/com.corvanelabs.pellmark/index.html",
                                     "not the installer's"));
            QVERIFY(TestFiles::write(victim + "/own.txt", "not the installer's"));
        }
        // Only the other tree is re-owned. The rootowned tree keeps root as its owner because the
        // test process runs as root.
        QVERIFY(chownTree(path("other"), other));
    }

    // Puts a link to target in place of the folder at that path.
    static bool replaceWithLink(const QString &folder, const QString &target)
    {
        // The real folder is kept as <folder>.moved, not deleted. Returns false if either the
        // rename or the link creation fails.
        return QDir().rename(folder, folder + ".moved") && QFile::link(target, folder);
    }

private slots:
    void initTestCase()
    {
        if (geteuid() != 0)
            QSKIP("Runs as root, as the installer does, to play a standard user and another");
        // Entered once for the whole run. The read-only test below skips if this did not succeed.
        MountNamespace::enter();
    }

    void init()
    {
        temp.reset(new QTemporaryDir);
        QVERIFY(temp->isValid());
        // Opened to 0755 so that other uids can traverse into the tree below the temporary folder.
        QVERIFY(::chmod(QFile::encodeName(temp->path()).constData(), 0755) == 0);
        // The user's machine: a prefix folder of theirs, their own application-data tree.
        QVERIFY(QDir().mkpath(path("prefix")));
        QVERIFY(QDir().mkpath(extensions()));
        QVERIFY(QDir().mkpath(dataDir()));
        // dataDir stays owned by root, unlike the prefix and profile trees that are handed to the
        // user next.
        QVERIFY(::chmod(QFile::encodeName(dataDir()).constData(), 0755) == 0);
        QVERIFY(chownTree(path("prefix"), user));
        QVERIFY(chownTree(path("profile"), user));
        makeVictims();
    }

    // Sixteen rows: install and uninstall, times four replaced folders from AppData down to the
    // extensions folder, times two victims. Row names use only the last part of the folder, for
    // example "uninstall: extensions to rootowned".
    void linkAboveTheApplicationFolder_data()
    {
        QTest::addColumn<QString>("replaced"); // below the profile
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("uninstall");
        const QStringList folders = {"AppData", "AppData/Adobe", "AppData/Adobe/CEP",
                                     "AppData/Adobe/CEP/extensions"};
        for (const bool uninstall : {false, true}) {
            for (const QString &folder : folders) {
                for (const QString &target :
                     {QStringLiteral("other"), QStringLiteral("rootowned")}) {
                    const QString row = QStringLiteral("%1: %2 to %3")
                                            .arg(uninstall ? "uninstall" : "install",
                                                 QFileInfo(folder).fileName(), target);
                    QTest::newRow(qPrintable(row)) << folder << target << uninstall;
                }
            }
        }
    }
    void linkAboveTheApplicationFolder()
    {
        QFETCH(QString, replaced);
        QFETCH(QString, target);
        QFETCH(bool, uninstall);

        // The link leads to a folder shaped as the one it replaces, holding the victim.
        QString linkTarget = path(target);
        // When a folder above the extensions folder is replaced, the victim's product folder is
        // moved down so that the path through the link still ends at it. For the folder one level
        // above extensions, rest is just "extensions", so the product folder moves to
        // <target>/extensions/<product>.
        if (replaced != QLatin1String("AppData/Adobe/CEP/extensions")) {
            const QString rest = QString("AppData/Adobe/CEP/extensions").mid(replaced.size() + 1);
            QVERIFY(QDir().mkpath(path(target) + "/" + rest));
            QVERIFY(QFile::rename(path(target) + "/com.corvanelabs.pellmark",
                                  path(target) + "/" + rest + "/com.corvanelabs.pellmark"));
            // Re-owns the moved layout so the new folders carry the victim's owner: the other uid,
            // or 0 for rootowned.
            QVERIFY(chownTree(path(target), target == "other" ? other : 0));
        }
        // The snapshot is taken after rearranging but before linking, so the later comparison
        // covers exactly the victim's own files.
        const QMap<QString, QByteArray> before = filesIn(path(target));
        const QString listed = app() + "/CSXS/manifest.xml";
        if (uninstall) {
            // For uninstall, files.txt lists a path under app(), which after the link resolves
            // into the victim's tree.
            QVERIFY(TestFiles::write(dataDir() + "/files.txt", listed.toUtf8() + '\n'));
        }
        // The "profile/" prefix is added because replaced is given relative to the profile.
        QVERIFY(replaceWithLink(path("profile/" + replaced), linkTarget));

        LogCapture log;
        QObject owner;
        FakeInstallWorker *run = worker(&owner);
        int finished = 0;
        int failed = 0;
        connect(run, &BaseInstallWorker::finished, this, [&finished] { ++finished; });
        connect(run, &BaseInstallWorker::failed, this, [&failed] { ++failed; });
        if (uninstall)
            run->startUninstall();
        else
            run->startInstall({installation(extensions())});

        // Nothing in the victim tree changed, and the run failed exactly once without finishing.
        QCOMPARE(filesIn(path(target)), before);
        QCOMPARE(finished, 0);
        QCOMPARE(failed, 1);
        // Passes if either refusal message appears at least once; on failure the whole captured
        // log is printed.
        QVERIFY2(log.count("Critical: \"Refusing the extensions folder ") +
                         log.count("Warning: \"Refusing ") >
                     0,
                 qPrintable(log.lines().join('\n')));
        if (uninstall) {
            // Kept listed for another try, and the entry with it.
            QCOMPARE(TestFiles::read(dataDir() + "/files.txt"), listed.toUtf8() + '\n');
            QCOMPARE(run->removeUninstallCalls, 0);
        }
    }

    void linkThatStaysInsideTheProfileIsFollowed()
    {
        // As a user who moved their Adobe folder elsewhere in their own profile.
        QVERIFY(QDir().rename(appData() + "/Adobe", appData() + "/Moved"));
        QVERIFY(QFile::link(appData() + "/Moved", appData() + "/Adobe"));
        QObject owner;
        FakeInstallWorker *run = worker(&owner);
        int finished = 0;
        connect(run, &BaseInstallWorker::finished, this, [&finished] { ++finished; });
        run->startInstall({installation(extensions())});
        QCOMPARE(finished, 1);
        QVERIFY(QFileInfo(appData() + "/Moved/CEP/extensions/com.corvanelabs.pellmark/index.html")
                    .isFile());

        // A second worker reads the files.txt the install wrote and removes the product folder
        // through the same link.
        FakeInstallWorker *uninstaller = worker(&owner);
        int uninstalled = 0;
        connect(uninstaller, &BaseInstallWorker::finished, this, [&uninstalled] { ++uninstalled; });
        uninstaller->startUninstall();
        QCOMPARE(uninstalled, 1);
        QVERIFY(!QFileInfo::exists(appData() + "/Moved/CEP/extensions/com.corvanelabs.pellmark"));
    }

    // The extensions folder swapped for a link to another user's product folder, back and
    // forth, while uninstalls run: not one of that user's files may go.
    void swapDuringUninstallLosesNothingOutside()
    {
        // Many listed files widen the window in which the swapper can change the folder while an
        // uninstall is running.
        const int files = 300;
        QStringList names;
        for (int i = 0; i < files; ++i)
            names.append(QStringLiteral("f%1.txt").arg(i, 4, 10, QLatin1Char('0')));
        const QString outside = path("other");
        for (const QString &name : std::as_const(names))
            QVERIFY(TestFiles::write(outside + "/com.corvanelabs.pellmark/" + name, "theirs"));
        QVERIFY(chownTree(outside, other));
        const QMap<QString, QByteArray> theirs = filesIn(outside);
        const QByteArray ext = QFile::encodeName(extensions());
        const QByteArray moved = QFile::encodeName(extensions() + ".real");
        const QByteArray target = QFile::encodeName(outside);

        // Twenty rounds, each with a fresh product folder and list, give the race many chances to
        // land.
        for (int round = 0; round < 20; ++round) {
            QByteArray list;
            for (const QString &name : std::as_const(names)) {
                QVERIFY(TestFiles::write(app() + "/" + name, "ours"));
                list += (app() + "/" + name).toUtf8() + '\n';
            }
            QVERIFY(TestFiles::write(dataDir() + "/files.txt", list));

            std::atomic<bool> stop{false};
            // Each loop moves the real extensions folder aside, puts a link to the other user's
            // tree in its place, yields, then unlinks and moves the folder back. If the first
            // rename fails, it simply tries again until stop is set.
            std::thread swapper([&] {
                while (!stop) {
                    if (::rename(ext.constData(), moved.constData()) != 0)
                        continue;
                    ::symlink(target.constData(), ext.constData());
                    std::this_thread::yield();
                    ::unlink(ext.constData());
                    ::rename(moved.constData(), ext.constData());
                }
            });
            QObject owner;
            FakeInstallWorker *run = worker(&owner);
            {
                // The run's messages go into a capture that ends with this block.
                LogCapture quiet;
                run->startUninstall();
            }
            // stop is set only after startUninstall returns, so the swapping covers the whole
            // uninstall. The join ensures the folder is no longer changing before the comparison.
            stop = true;
            swapper.join();
            // The only pass condition is the other user's files; the uninstall itself may succeed
            // or fail in any round.
            QCOMPARE(filesIn(outside), theirs);
            // Whatever the run could not reach stays listed.
            QDir(app()).removeRecursively();
            // Clears the leftover product folder and list so the next round writes both anew.
            QFile::remove(dataDir() + "/files.txt");
        }
    }

    void unremovableListedFileFailsTheUninstallAndStaysListed()
    {
        if (!MountNamespace::isEntered())
            QSKIP(qPrintable(MountNamespace::failure()));
        const QString kept = app() + "/CSXS/manifest.xml";
        const QString gone = app() + "/index.html";
        QVERIFY(TestFiles::write(kept, "ours"));
        QVERIFY(TestFiles::write(gone, "ours"));
        QVERIFY(TestFiles::write(dataDir() + "/files.txt",
                                 kept.toUtf8() + '\n' + gone.toUtf8() + '\n'));
        // Removing the manifest under a read-only mount fails even for root, which permission bits
        // alone would not achieve.
        QVERIFY(MountNamespace::makeReadOnly(app() + "/CSXS"));

        LogCapture log;
        QObject owner;
        FakeInstallWorker *run = worker(&owner);
        int finished = 0;
        int failed = 0;
        connect(run, &BaseInstallWorker::finished, this, [&finished] { ++finished; });
        connect(run, &BaseInstallWorker::failed, this, [&failed] { ++failed; });
        run->startUninstall();
        // Unmounted right after the run so that the second uninstall below can remove the file.
        QVERIFY(MountNamespace::unmount(app() + "/CSXS"));

        QCOMPARE(finished, 0);
        QCOMPARE(failed, 1);
        QCOMPARE(run->removeUninstallCalls, 0);
        // The removable file is gone, and only the file that failed remains listed in files.txt.
        QVERIFY(QFileInfo::exists(kept));
        QVERIFY(!QFileInfo::exists(gone));
        QCOMPARE(TestFiles::read(dataDir() + "/files.txt"), kept.toUtf8() + '\n');
        // The system's reason is in the log.
        QVERIFY2(
            log.contains(QStringLiteral("Critical: \"Unable to remove %1: Read-only file system\"")
                             .arg(kept)),
            qPrintable(log.lines().join('\n')));

        // Once it can go, a second uninstall finishes and leaves nothing.
        FakeInstallWorker *again = worker(&owner);
        int done = 0;
        connect(again, &BaseInstallWorker::finished, this, [&done] { ++done; });
        again->startUninstall();
        QCOMPARE(done, 1);
        // Besides the listed manifest, the run removes the product folder itself and deletes
        // files.txt.
        QVERIFY(!QFileInfo::exists(app()));
        QVERIFY(!QFileInfo::exists(dataDir() + "/files.txt"));
    }

    void installedFilesIgnoreTheUmask()
    {
        // With umask 0, any mode left to the defaults would come out world-writable. The expected
        // 0644 and 0755 therefore show that the worker sets modes itself. The old mask is restored
        // right after the run.
        const mode_t previous = ::umask(0);
        QObject owner;
        FakeInstallWorker *run = worker(&owner);
        run->startInstall({installation(extensions())});
        ::umask(previous);
        struct stat status = {};
        QVERIFY(::stat(QFile::encodeName(app() + "/index.html").constData(), &status) == 0);
        // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type bits.
        QCOMPARE(int(status.st_mode & 07777), 0644);
        QVERIFY(::stat(QFile::encodeName(app() + "/CSXS").constData(), &status) == 0);
        QCOMPARE(int(status.st_mode & 07777), 0755);
        QVERIFY(::stat(QFile::encodeName(dataDir() + "/files.txt").constData(), &status) == 0);
        QCOMPARE(int(status.st_mode & 07777), 0644);
    }
};

QTEST_GUILESS_MAIN(TestTrustBoundary)
#include "tst_trustboundary.moc"
