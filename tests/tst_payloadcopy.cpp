/*
 * Tests the installer worker's payload copying through FakeInstallWorker. It covers variant
 * folders overlaid by version and bitness, replacing read-only and hard-linked targets, checking
 * copies after install, stopping on a failure part way, and emptying an application folder. init
 * gives every test a fresh temporary directory, and path builds each file name below it. The
 * worker records each file it writes in installedFiles, which the tests compare with the files
 * they expect. LogCapture catches the critical log lines that the failure cases check.
 */
#include "fakeinstallworker.h"
#include "install/payloadcopier.h"
#include "logcapture.h"
#include "system/safefolder.h"
#include "testfiles.h"

#include <QDirIterator>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

#ifndef Q_OS_WIN
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

// Copying the payload with its variant folders, and emptying an application folder.
class TestPayloadCopy : public QObject
{
    Q_OBJECT

private:
    // Reset in init before each test, so no test sees another's files. The previous directory is
    // removed when reset deletes its QTemporaryDir.
    QScopedPointer<QTemporaryDir> temp;
    // Joins relative onto the temporary root. relative may include subfolders, e.g.
    // "payload/common/a.txt".
    QString path(const QString &relative) const { return QDir(temp->path()).filePath(relative); }

    // Installs payload/ into a new extension folder below extensions/, which the worker takes
    // for an extensions folder; that folder's path, or an empty one when the install failed.
    QString installIntoExtensions(FakeInstallWorker &worker)
    {
        // The target sits inside the folder that worker.folders names next, so the worker finds it
        // below an extensions folder.
        const QString target = path("extensions/com.corvanelabs.pellmark");
        worker.folders = QStringList{path("extensions")};
        // A failed mkpath and a failed install both yield an empty string. Callers QVERIFY that it
        // is non-empty before using it.
        if (!QDir().mkpath(target) ||
            !worker.installVariants(installation(70, true), QDir(path("payload")),
                                    SafeFolder::open(target)))
            return QString();
        return target;
    }

    // The threads of this process; 0 where the system does not list them.
    static int threadCount()
    {
#ifdef Q_OS_LINUX
        // Each thread of the process has one subfolder under /proc/self/task, so counting the
        // subfolders counts the threads.
        return QDir(QStringLiteral("/proc/self/task"))
            .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
            .size();
#else
        return 0;
#endif
    }

    // Only version and bitness are set; the other fields keep their defaults.
    static PhotoshopInstall installation(int version, bool is64Bit)
    {
        PhotoshopInstall install;
        install.version = version;
        install.is64Bit = is64Bit;
        return install;
    }

private slots:
    // Runs before every test function, so each one starts with an empty directory.
    void init()
    {
        temp.reset(new QTemporaryDir);
        QVERIFY(temp->isValid());
    }

    // Each row gives the expected content of a.txt, b.txt and js/c.txt. For example, in "70
    // 32-bit" a.txt comes from 70x86 and b.txt from 70. c.txt stays common because the 70x64
    // folder is not picked for 32-bit.
    void variantsOverlayByRelativePath_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<bool>("is64Bit");
        QTest::addColumn<QStringList>("contents"); // of a.txt, b.txt, js/c.txt
        QTest::newRow("70 64-bit") << 70 << true << QStringList{"common a", "70 b", "70x64 c"};
        QTest::newRow("70 32-bit") << 70 << false << QStringList{"70x86 a", "70 b", "common c"};
        QTest::newRow("80 64-bit") << 80 << true << QStringList{"80 a", "common b", "common c"};
        QTest::newRow("90 32-bit")
            << 90 << false << QStringList{"common a", "common b", "common c"};
    }
    // common holds every file, while 70, 70x64, 70x86 and 80 each override one path. In every row
    // the more specific folder's file wins for its relative path. Version 90 has no folder of its
    // own, so it gets common alone.
    void variantsOverlayByRelativePath()
    {
        QFETCH(int, version);
        QFETCH(bool, is64Bit);
        QFETCH(QStringList, contents);
        const QStringList files = {"a.txt", "b.txt", "js/c.txt"};
        // The content is "common " plus the first letter of the file name, e.g. js/c.txt holds
        // "common c". fileName drops the js/ part before the letter is taken.
        for (const QString &file : files)
            QVERIFY(TestFiles::write(path("payload/common/" + file),
                                     "common " + QFileInfo(file).fileName().left(1).toUtf8()));
        QVERIFY(TestFiles::write(path("payload/70/b.txt"), "70 b"));
        QVERIFY(TestFiles::write(path("payload/70x64/js/c.txt"), "70x64 c"));
        QVERIFY(TestFiles::write(path("payload/70x86/a.txt"), "70x86 a"));
        QVERIFY(TestFiles::write(path("payload/80/a.txt"), "80 a"));
        QVERIFY(QDir().mkpath(path("target")));

        FakeInstallWorker worker(path("data"));
        QVERIFY(worker.installVariants(installation(version, is64Bit), QDir(path("payload")),
                                       SafeFolder::open(path("target"))));
        for (int i = 0; i < files.size(); ++i)
            QCOMPARE(TestFiles::read(path("target/" + files[i])), contents[i].toUtf8());
        // Each relative path is listed once, even where a variant overwrote the common file.
        QCOMPARE(worker.installedFiles, (QSet<QString>{path("target/a.txt"), path("target/b.txt"),
                                                       path("target/js/c.txt")}));
    }

    void absentPayloadCopiesNothing_data()
    {
        QTest::addColumn<QString>("payload");
        // The path does not exist, so there is nothing to copy.
        QTest::newRow("no payload folder") << QStringLiteral("missing");
        // The payload exists but holds only a 60 folder, which a version-70 install does not pick.
        QTest::newRow("no variant folder") << QStringLiteral("payload");
        QTest::newRow("no platform tree") << QStringLiteral(":/platform/extension");
    }
    // In all three cases the install still reports success, writes nothing into target and lists
    // nothing.
    void absentPayloadCopiesNothing()
    {
        QFETCH(QString, payload);
        QVERIFY(TestFiles::write(path("payload/60/a.txt"), "for an old version"));
        QVERIFY(QDir().mkpath(path("target")));
        FakeInstallWorker worker(path("data"));
        // Resource paths, which begin with ':', are used as given; the others are placed under the
        // temporary root.
        const QString payloadPath = payload.startsWith(QLatin1Char(':')) ? payload : path(payload);
        QVERIFY(worker.installVariants(installation(70, true), QDir(payloadPath),
                                       SafeFolder::open(path("target"))));
        QVERIFY(QDir(path("target")).isEmpty());
        QVERIFY(worker.installedFiles.isEmpty());
    }

    void replacesReadOnlyTargetAndLeavesItWritable()
    {
        QVERIFY(TestFiles::write(path("payload.txt"), "new"));
        const QString target = path("target/a.txt");
        QVERIFY(TestFiles::write(target, "old and longer"));
        // Only read permission is left on the old file, so opening it for writing would be
        // refused.
        QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::ReadUser));

        FakeInstallWorker worker(path("data"));
        QFile payload(path("payload.txt"));
        const SafeFolder folder = SafeFolder::open(path("target"));
        QVERIFY(worker.installFile(payload, folder, "a.txt"));
        // installedFiles is a set, so writing the same name twice leaves a single entry.
        QVERIFY(worker.installFile(payload, folder, "a.txt")); // once more: still listed once
        QCOMPARE(TestFiles::read(target), QByteArray("new"));
        // The new copy ends up writable whatever permissions the file it replaced had.
        QVERIFY(QFile::permissions(target) & QFile::WriteOwner);
        QCOMPARE(worker.installedFiles, QSet<QString>{target});
    }

    // A reinstall over a name that a user hard-linked to a file of theirs replaces the name
    // only: the other file keeps its mode and content.
    void replacingAHardLinkedTargetLeavesTheOtherFile()
    {
#ifdef Q_OS_WIN
        QSKIP("Covered by the folder test: Windows shares the read-only attribute between names");
#else
        QVERIFY(TestFiles::write(path("payload.txt"), "new"));
        QVERIFY(TestFiles::write(path("outside/secret.txt"), "secret"));
        QVERIFY(::chmod(QFile::encodeName(path("outside/secret.txt")).constData(), 0600) == 0);
        QVERIFY(QDir().mkpath(path("target")));
        // The hard link makes target/a.txt and outside/secret.txt two names for one file. Anything
        // written through that shared file would show under both names.
        QVERIFY(::link(QFile::encodeName(path("outside/secret.txt")).constData(),
                       QFile::encodeName(path("target/a.txt")).constData()) == 0);

        FakeInstallWorker worker(path("data"));
        QFile payload(path("payload.txt"));
        QVERIFY(worker.installFile(payload, SafeFolder::open(path("target")), "a.txt"));
        QCOMPARE(TestFiles::read(path("target/a.txt")), QByteArray("new"));
        QCOMPARE(TestFiles::read(path("outside/secret.txt")), QByteArray("secret"));
        struct stat status = {};
        QVERIFY(::stat(QFile::encodeName(path("outside/secret.txt")).constData(), &status) == 0);
        // Only the permission bits are compared, taken from st_mode with the 07777 mask.
        QCOMPARE(int(status.st_mode & 07777), 0600);
#endif
    }

    void copiesTheEmbeddedPayload()
    {
        const QString target = path("com.corvanelabs.pellmark");
        QVERIFY(QDir().mkpath(target));
        FakeInstallWorker worker(path("data"));
        // The temporary root is listed as the extensions folder that holds target.
        worker.folders = QStringList{temp->path()};
        // Version 90 64-bit draws only on the embedded payload's common folder; the expected set
        // below is built from that folder alone.
        QVERIFY(worker.installVariants(installation(90, true),
                                       QDir(QStringLiteral(":/multiplatform/extension")),
                                       SafeFolder::open(target)));

        const QString payload = QStringLiteral(":/multiplatform/extension/common");
        QSet<QString> expected;
        QDirIterator it(payload, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString source = it.next();
            // The source path minus the payload prefix is the relative path. For example,
            // ":/multiplatform/extension/common/x.js" becomes target + "/x.js".
            const QString copy = target + source.mid(payload.size());
            expected.insert(copy);
            QCOMPARE(TestFiles::read(copy), TestFiles::read(source));
            QVERIFY(QFile::permissions(copy) & QFile::WriteOwner);
        }
        // Keeps an empty resource tree from making the set comparison below pass trivially.
        QVERIFY(!expected.isEmpty());
        QCOMPARE(worker.installedFiles, expected);
        QVERIFY(worker.verifyInstalledFiles());
    }

    void aChangedCopyFailsVerification()
    {
        QVERIFY(TestFiles::write(path("payload/common/a.txt"), "payload"));
        FakeInstallWorker worker(path("data"));
        const QString target = installIntoExtensions(worker);
        QVERIFY(!target.isEmpty());
        QVERIFY(worker.verifyInstalledFiles());

        // Same length as "payload" but a different last byte, so only a check of the content can
        // tell the two apart.
        QVERIFY(TestFiles::write(target + "/a.txt", "payloaX"));
        LogCapture log;
        QVERIFY(!worker.verifyInstalledFiles());
        QVERIFY(log.contains(
            QStringLiteral("Critical: \"Unable to install %1\"").arg(target + "/a.txt")));
    }

    // What the verification must see without reading the copy back: another file in its place
    // with the same bytes, a copy grown or cut, and one rewritten in place at once after the copy
    // (within the clock's step).
    void aReplacedCopyFailsVerification_data()
    {
        QTest::addColumn<QString>("change");
#ifndef Q_OS_WIN
        // Windows verifies by reading each copy back: the right bytes in another file pass there.
        QTest::newRow("the same bytes in another file") << "replace";
#endif
        QTest::newRow("one byte more") << "grow";
        QTest::newRow("cut short") << "cut";
        QTest::newRow("rewritten in place at once") << "rewrite";
    }
    void aReplacedCopyFailsVerification()
    {
        QFETCH(QString, change);
        QVERIFY(TestFiles::write(path("payload/common/a.txt"), "payload"));
        QVERIFY(TestFiles::write(path("payload/common/b.txt"), "other"));
        FakeInstallWorker worker(path("data"));
        const QString target = installIntoExtensions(worker);
        QVERIFY(!target.isEmpty());

        const QString copy = target + "/a.txt";
        // The same bytes are written to a new file, which is then renamed over the copy, so the
        // content and size at that path are unchanged.
        if (change == QLatin1String("replace")) {
            QVERIFY(TestFiles::write(target + "/a.new", "payload"));
            QVERIFY(QFile::remove(copy) && QFile::rename(target + "/a.new", copy));
        } else if (change == QLatin1String("grow")) {
            QFile file(copy);
            QVERIFY(file.open(QIODevice::Append) && file.write("d") == 1);
        } else if (change == QLatin1String("cut")) {
            // Cuts the seven-byte copy to three bytes.
            QVERIFY(QFile::resize(copy, 3));
        } else {
            // Same size as the original and written straight after the install, so the size and a
            // coarse modification time can both match the original.
            QVERIFY(TestFiles::write(copy, "payloaX"));
        }
        LogCapture log;
        QVERIFY(!worker.verifyInstalledFiles());
        QVERIFY(log.contains(QStringLiteral("Critical: \"Unable to install %1\"").arg(copy)));
        // Only a.txt changed, so b.txt must pass verification without a log line.
        QVERIFY(!log.contains(QStringLiteral("b.txt")));
    }

    void targetFolderThatCannotBeMadeFails()
    {
        QVERIFY(TestFiles::write(path("payload/common/js/c.txt"), "c"));
        // A file named js stands where the folder js must be made, so creating target/js fails.
        QVERIFY(TestFiles::write(path("target/js"), "a file where a folder must go"));
        FakeInstallWorker worker(path("data"));
        LogCapture log;
        QVERIFY(!worker.installVariants(installation(70, true), QDir(path("payload")),
                                        SafeFolder::open(path("target"))));
        QVERIFY(log.contains(
            QStringLiteral("Critical: \"Unable to install %1\"").arg(path("target/js"))));
        QVERIFY(!QFile::exists(path("target/c.txt")));
        QVERIFY(worker.installedFiles.isEmpty());
    }

    // A copy that fails part way stops there: the files before it are written and listed,
    // nothing after it is, one line names it, and the thread that unpacks ahead (here held
    // back by the bytes it may keep) is gone when the call returns.
    void aFailurePartWayStopsTheCopy_data()
    {
        QTest::addColumn<bool>("writeFails"); // else a folder stands where the file goes
        QTest::newRow("a folder in the way") << false;
        QTest::newRow("a write that fails") << true;
    }
    void aFailurePartWayStopsTheCopy()
    {
        QFETCH(bool, writeFails);
#ifdef Q_OS_WIN
        if (writeFails)
            QSKIP("Needs a file size limit (RLIMIT_FSIZE)");
#endif
        const QString payload = path("payload/common/");
        QStringList names;
        // Fourteen files, a00.bin to a13.bin: ten of 1 KiB, a10 of 2 MiB, and a11 to a13 of 3 MiB
        // each. The two-digit padding makes a10 sort after a09.
        for (int i = 0; i < 14; ++i) {
            names.append(QStringLiteral("a%1.bin").arg(i, 2, 10, QLatin1Char('0')));
            const int size = i < 10 ? 1024 : i == 10 ? 2 * 1024 * 1024 : 3 * 1024 * 1024;
            QVERIFY(TestFiles::write(payload + names.last(), QByteArray(size, char('a' + i))));
        }
        QVERIFY(TestFiles::write(payload + "sub/z.txt", "after"));
        const QString target = path("target");
        QVERIFY(QDir().mkpath(target));
        // Without the size limit, a folder named a10.bin that holds a file takes the place of that
        // payload file, so that file fails instead.
        if (!writeFails)
            QVERIFY(TestFiles::write(target + "/a10.bin/inside.txt", "keep"));

        FakeInstallWorker worker(path("data"));
        LogCapture log;
        // The thread count is taken before the call, so the test can later see that the unpacking
        // thread has ended.
        const int threads = threadCount();
        bool ok = true;
        {
#ifndef Q_OS_WIN
            // The 2 MiB file cannot be written past 1 MiB: write() fails with EFBIG.
            struct rlimit old = {};
            QVERIFY(::getrlimit(RLIMIT_FSIZE, &old) == 0);
            // Only the soft limit is lowered, to 1 MiB. The hard limit is kept so that the old
            // limit can be restored afterwards.
            struct rlimit limited = old;
            limited.rlim_cur = 1024 * 1024;
            // Writing past the limit raises SIGXFSZ, whose default action ends the process. With
            // the signal ignored, the write fails with EFBIG instead.
            const auto oldSignal = ::signal(SIGXFSZ, SIG_IGN);
            if (writeFails)
                QVERIFY(::setrlimit(RLIMIT_FSIZE, &limited) == 0);
#endif
            ok = worker.installVariants(installation(70, true), QDir(path("payload")),
                                        SafeFolder::open(target));
#ifndef Q_OS_WIN
            // The limit is restored before the checks below.
            QVERIFY(::setrlimit(RLIMIT_FSIZE, &old) == 0);
            ::signal(SIGXFSZ, oldSignal);
#endif
        }
        QVERIFY(!ok);

        QSet<QString> listed;
        // A failing write has already created a10.bin and listed it, giving 11 names. When a
        // folder is in the way, only the ten files before it are listed.
        for (int i = 0; i < (writeFails ? 11 : 10); ++i)
            listed.insert(target + "/" + names.at(i));
        QCOMPARE(worker.installedFiles, listed);
        // The ten 1 KiB files are written whole, each filled with the character 'a' + i.
        for (int i = 0; i < 10; ++i)
            QCOMPARE(TestFiles::read(target + "/" + names.at(i)), QByteArray(1024, char('a' + i)));
        for (int i = 11; i < 14; ++i)
            QVERIFY(!QFileInfo::exists(target + "/" + names.at(i)));
        // sub/z.txt comes after the failure, so its folder is never made.
        QVERIFY(!QFileInfo::exists(target + "/sub"));
        QCOMPARE(log.count(QStringLiteral("Critical: \"Unable to install")), 1);
        QVERIFY(log.contains(
            QStringLiteral("Critical: \"Unable to install %1\"").arg(target + "/a10.bin")));
        // QTRY_COMPARE polls until the count is back to its earlier value or the wait times out.
        if (threads > 0)
            QTRY_COMPARE(threadCount(), threads);
    }

    // Files larger than what may wait unpacked go one at a time, whole.
    void filesLargerThanTheUnpackBudget()
    {
        // One MiB over the budget, so each large file is more than may wait unpacked at once.
        const int large = int(PayloadCopier::unpackBudget) + 1024 * 1024;
        QByteArray pattern(large, Qt::Uninitialized);
        for (int i = 0; i < large; ++i)
            pattern[i] = char(i * 7 + i / 4099);
        // QMap keeps its keys sorted, so the files go a, b, c, d. c.bin is one byte longer than
        // b.bin.
        const QMap<QString, QByteArray> files{{"a.txt", "small before"},
                                              {"b.bin", pattern},
                                              {"c.bin", pattern + "x"},
                                              {"d.txt", "small after"}};
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            QVERIFY(TestFiles::write(path("payload/common/" + it.key()), it.value()));
        FakeInstallWorker worker(path("data"));
        const QString target = installIntoExtensions(worker);
        QVERIFY(!target.isEmpty());
        QSet<QString> listed;
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            QCOMPARE(TestFiles::read(target + "/" + it.key()), it.value());
            listed.insert(target + "/" + it.key());
        }
        QCOMPARE(worker.installedFiles, listed);
        QVERIFY(worker.verifyInstalledFiles());
    }

    // Empty files are made and listed, empty folders made; an empty variant adds nothing.
    void emptyFilesAndFolders()
    {
        QVERIFY(TestFiles::write(path("payload/common/empty.txt"), QByteArray()));
        QVERIFY(TestFiles::write(path("payload/common/sub/zero.bin"), QByteArray()));
        QVERIFY(QDir().mkpath(path("payload/common/nothing")));
        // An empty 70 folder, the variant that a version-70 64-bit install picks, must add
        // nothing.
        QVERIFY(QDir().mkpath(path("payload/70")));
        FakeInstallWorker worker(path("data"));
        const QString target = installIntoExtensions(worker);
        QVERIFY(!target.isEmpty());
        QCOMPARE(worker.installedFiles,
                 (QSet<QString>{target + "/empty.txt", target + "/sub/zero.bin"}));
        // Empty files are created as real files of size 0, not skipped.
        QVERIFY(QFileInfo(target + "/empty.txt").isFile());
        QCOMPARE(QFileInfo(target + "/empty.txt").size(), qint64(0));
        QCOMPARE(QFileInfo(target + "/sub/zero.bin").size(), qint64(0));
        QVERIFY(QFileInfo(target + "/nothing").isDir());
        QVERIFY(worker.verifyInstalledFiles());

        // A second worker copies the empty variant alone with installDir, so its list starts empty
        // and stays empty.
        FakeInstallWorker none(path("data"));
        QVERIFY(none.installDir(QDir(path("payload/70")), SafeFolder::open(target)));
        QVERIFY(none.installedFiles.isEmpty());
    }

    void cleanupEmptiesFolderButKeepsIt()
    {
        const QString app = path("app");
        QVERIFY(TestFiles::write(app + "/read-only.txt", "r"));
        // The app folder holds a read-only file, a hidden file and a nested folder, and the
        // cleanup must remove all of them.
        QVERIFY(QFile::setPermissions(app + "/read-only.txt", QFile::ReadOwner));
        QVERIFY(TestFiles::write(app + "/.hidden", "h"));
        QVERIFY(TestFiles::write(app + "/sub/deeper/file.txt", "f"));

        FakeInstallWorker worker(path("data"));
        // Entries inside app are dropped from the list as they are removed; the entry outside app
        // stays.
        worker.installedFiles = {app + "/read-only.txt", path("elsewhere.txt")};
        QVERIFY(worker.cleanupDir(SafeFolder::open(app)));
        QVERIFY(QFileInfo(app).isDir());
        // Hidden and System are included, so a leftover .hidden file or system entry would make
        // this check fail.
        QVERIFY(QDir(app).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot));
        QCOMPARE(worker.installedFiles, QSet<QString>{path("elsewhere.txt")});
    }

    void cleanupRemovesLinksNotTheirTargets()
    {
#ifdef Q_OS_WIN
        QSKIP("Symbolic links need a privilege the test prefix does not grant");
#else
        QVERIFY(TestFiles::write(path("outside/victim.txt"), "keep me"));
        QVERIFY(QDir().mkpath(path("app")));
        // One link points to a folder and one to a file, both outside app.
        QVERIFY(QFile::link(path("outside"), path("app/folder-link")));
        QVERIFY(QFile::link(path("outside/victim.txt"), path("app/file-link")));

        FakeInstallWorker worker(path("data"));
        QVERIFY(worker.cleanupDir(SafeFolder::open(path("app"))));
        // The links are gone from app, while the file they pointed to keeps its content.
        QVERIFY(QDir(path("app")).isEmpty(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot));
        QCOMPARE(TestFiles::read(path("outside/victim.txt")), QByteArray("keep me"));
#endif
    }
};

QTEST_GUILESS_MAIN(TestPayloadCopy)
#include "tst_payloadcopy.moc"
