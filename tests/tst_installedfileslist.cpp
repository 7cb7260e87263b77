/*
 * Checks how the install worker keeps the list of files it installed, driving a FakeInstallWorker
 * at a data folder inside a fresh temporary tree. loadInstalledFiles adds the list's lines, and
 * those of any legacy lists, to installedFiles, and saveInstalledFilesList writes the set back.
 * uninstallInstalledFiles removes the listed files, climbs up removing the folders they leave
 * empty until it reaches the extensions folder named in folders, and then removes the lists. Most
 * tests fill the set or the list, run these calls, then check the disk and the captured log. Table
 * rows and a threaded race check that entries pointing outside the application folder, or reached
 * through links, remove nothing there.
 */
#include "fakeinstallworker.h"
#include "logcapture.h"
#include "system/safefolder.h"
#include "testfiles.h"

#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

// The installed-files list: reading, writing, and removing exactly what it names.
class TestInstalledFilesList : public QObject
{
    Q_OBJECT

private:
    // Recreated by init before every test, so each test starts from a tree holding only the data
    // folder.
    QScopedPointer<QTemporaryDir> temp;
    QString path(const QString &relative) const { return QDir(temp->path()).filePath(relative); }
    // files.txt lives in this folder; the application folder under extensions is the one place
    // from which listed files are expected to go.
    QString dataDir() const { return path("data/com.corvanelabs.pellmark"); }
    QString listPath() const { return dataDir() + "/files.txt"; }
    QString app() const { return path("extensions/com.corvanelabs.pellmark"); }

private slots:
    // Runs before each test function, dropping the previous tree.
    void init()
    {
        temp.reset(new QTemporaryDir);
        QVERIFY(temp->isValid());
        QVERIFY(QDir().mkpath(dataDir()));
    }

    void loadsEveryNonBlankLine()
    {
        // Blank and whitespace-only lines are skipped and CRLF endings stripped, but other lines
        // keep their spaces, so ' /e/b.txt ' is stored as it is. Three of the six lines load.
        QVERIFY(TestFiles::write(listPath(), "/e/a.txt\r\n\r\n   \n /e/b.txt \n\t\n/e/c.txt"));
        FakeInstallWorker worker(dataDir());
        worker.folders = QStringList{path("extensions")};
        // Loading adds to the set rather than replacing it, which is why the log's total of 4
        // counts before.txt along with the 3 lines read.
        worker.installedFiles = {"/e/before.txt"};
        LogCapture log;
        QVERIFY(worker.loadInstalledFiles());
        QCOMPARE(worker.installedFiles,
                 (QSet<QString>{"/e/before.txt", "/e/a.txt", " /e/b.txt ", "/e/c.txt"}));
        QVERIFY(log.contains(
            QStringLiteral("Debug: \"loadInstalledFilesList of '%1' succeeded (total files: 4)\"")
                .arg(QDir::toNativeSeparators(listPath()))));
    }

    // A first install has no list yet: not worth a warning.
    void missingListIsNotedAndKeepsTheSet()
    {
        FakeInstallWorker worker(dataDir());
        worker.folders = QStringList{path("extensions")};
        worker.installedFiles = {"/e/kept.txt"};
        LogCapture log;
        // With no list the call returns false and the set stays as it was.
        QVERIFY(!worker.loadInstalledFiles());
        QCOMPARE(worker.installedFiles, QSet<QString>{"/e/kept.txt"});
        QVERIFY(log.contains(
            QStringLiteral("Debug: \"loadInstalledFilesList: unable to open '%1': there is none\"")
                .arg(QDir::toNativeSeparators(listPath()))));
        QVERIFY(!log.contains(QStringLiteral("Warning:")));
    }

    void savesAndReadsBackUtf8()
    {
        const QSet<QString> files = {"/e/com.corvanelabs.pellmark/Zoë/日本.txt",
                                     "/e/com.corvanelabs.pellmark/a.txt"};
        FakeInstallWorker writer(dataDir());
        writer.folders = QStringList{path("extensions")};
        writer.installedFiles = files;
        // The long file must leave no tail behind: afterwards it holds exactly the two entries.
        QVERIFY(TestFiles::write(listPath(), QByteArray(4096, 'x'))); // replaced as a whole
        QVERIFY(writer.saveInstalledFilesList());
        // Entries are written as UTF-8, each followed by a newline.
        QCOMPARE(
            TestFiles::read(listPath()),
            QByteArray(
                "/e/com.corvanelabs.pellmark/Zoë/日本.txt\n/e/com.corvanelabs.pellmark/a.txt\n"));

        // A fresh worker reads the same set back, so the non-ASCII names survive the round trip.
        FakeInstallWorker reader(dataDir());
        reader.folders = QStringList{path("extensions")};
        QVERIFY(reader.loadInstalledFiles());
        QCOMPARE(reader.installedFiles, files);
    }

    void savesAnEmptySetAsAnEmptyFile()
    {
        FakeInstallWorker worker(dataDir());
        worker.folders = QStringList{path("extensions")};
        // An empty set still produces a file, zero bytes long, rather than no file.
        QVERIFY(worker.saveInstalledFilesList());
        QVERIFY(QFileInfo(listPath()).isFile());
        QCOMPARE(QFileInfo(listPath()).size(), 0);
    }

    void readsEightBitLinesOfEarlierVersions()
    {
        // The single byte is not valid UTF-8, and the line is expected to be decoded with the
        // local 8-bit encoding, as the comparison with QString::fromLocal8Bit shows.
        const QByteArray line("C:/e/com.corvanelabs.pellmark/caf\xe9.txt");
        QVERIFY(TestFiles::write(listPath(), line + "\r\n"));
        FakeInstallWorker worker(dataDir());
        worker.folders = QStringList{path("extensions")};
        QVERIFY(worker.loadInstalledFiles());
        QCOMPARE(worker.installedFiles, QSet<QString>{QString::fromLocal8Bit(line)});
#ifdef Q_OS_WIN
        QCOMPARE(worker.installedFiles,
                 QSet<QString>{QStringLiteral("C:/e/com.corvanelabs.pellmark/café.txt")});
#endif
    }

    // A NUL byte does not end a line: the path is the whole line, which names no file, and not
    // the part before the NUL, which names a file the list does not.
    void nulByteDoesNotCutALine()
    {
        QVERIFY(TestFiles::write(app() + "/own.txt", "mine"));
        const QByteArray line = app().toUtf8() + "/own.txt" + QByteArray(1, '\0') + ".hidden";
        QVERIFY(TestFiles::write(listPath(), line + "\n"));
        FakeInstallWorker worker(dataDir());
        QVERIFY(worker.loadInstalledFiles());
        // Passing the size keeps the NUL and the tail; fromUtf8 without it would stop at the NUL.
        QCOMPARE(worker.installedFiles,
                 QSet<QString>{QString::fromUtf8(line.constData(), int(line.size()))});
        worker.uninstallInstalledFiles();
        // The whole-line path names no file, so own.txt is left alone.
        QCOMPARE(TestFiles::read(app() + "/own.txt"), QByteArray("mine"));
    }

    void unknownDataFolderTouchesNoList()
    {
        // The current folder moves into the temp tree, so a list path resolved from an empty data
        // folder would land on the planted files.txt, which must stay as written.
        const QString current = QDir::currentPath();
        QVERIFY(QDir::setCurrent(temp->path()));
        QVERIFY(TestFiles::write(path("files.txt"), "/e/com.corvanelabs.pellmark/a.txt\n"));
        FakeInstallWorker worker{QString()};
        worker.installedFiles = {"/e/com.corvanelabs.pellmark/b.txt"};
        LogCapture log;
        QVERIFY(!worker.loadInstalledFiles());
        QVERIFY(!worker.saveInstalledFilesList());
        worker.uninstallInstalledFiles();
        // Restored before the comparisons below, which can end the test early.
        QDir::setCurrent(current);
        QCOMPARE(TestFiles::read(path("files.txt")),
                 QByteArray("/e/com.corvanelabs.pellmark/a.txt\n"));
        // Load, save and uninstall each report the missing data folder, so there are at least
        // three critical lines.
        QVERIFY(log.count(QStringLiteral("Critical: \"Unable to find the data folder\"")) >= 3);
    }

    void uninstallRemovesListedFilesAndEmptiedFolders()
    {
        // Three levels deep, so the climb has to go through js/lib and js before it reaches the
        // application folder.
        const QStringList files = {app() + "/a.txt", app() + "/js/b.txt", app() + "/js/lib/c.txt"};
        for (const QString &file : files)
            QVERIFY(TestFiles::write(file, "x"));
        // A neighbouring extension's folder must survive the climb.
        QVERIFY(TestFiles::write(path("extensions/other/keep.txt"), "other extension"));
        QVERIFY(TestFiles::write(listPath(), files.join('\n').toUtf8() + '\n'));

        FakeInstallWorker worker(dataDir());
        worker.folders = QStringList{path("extensions")};
        LogCapture log;
        QVERIFY(worker.loadInstalledFiles());
        worker.uninstallInstalledFiles();
        QVERIFY(!QFileInfo::exists(app()));
        QVERIFY(QFileInfo::exists(path("extensions/other/keep.txt")));
        // The list itself goes once the files are removed, and the set is emptied.
        QVERIFY(!QFileInfo::exists(listPath()));
        QVERIFY(worker.installedFiles.isEmpty());
        QVERIFY(log.contains(
            QStringLiteral("Debug: \"uninstallInstalledFiles: removed %1\"").arg(listPath())));
    }

    void climbStopsAtTheExtensionsFolder()
    {
        FakeInstallWorker worker(dataDir());
        worker.folders = QStringList{path("extensions")};
        // The climb removes the emptied application folder but leaves extensions, even though it
        // is now empty, because extensions is the folder named in folders.
        QVERIFY(TestFiles::write(app() + "/a.txt", "x"));
        worker.installedFiles = {app() + "/a.txt"};
        worker.uninstallInstalledFiles();
        QVERIFY(!QFileInfo::exists(app()));
        QVERIFY(QFileInfo(path("extensions")).isDir());
    }

    // As after a run killed between removing a file and its emptied folder.
    void listedFileAlreadyGoneStillRemovesItsEmptiedFolders()
    {
        QVERIFY(QDir().mkpath(app() + "/js"));
        QVERIFY(TestFiles::write(app() + "/keep.txt", "not listed"));
        FakeInstallWorker worker(dataDir());
        worker.folders = QStringList{path("extensions")};
        // The listed file never existed, yet its emptied js folder is still removed; the
        // application folder keeps an unlisted file and so stays.
        worker.installedFiles = {app() + "/js/gone.txt"};
        LogCapture log;
        worker.uninstallInstalledFiles();
        QVERIFY(!QFileInfo::exists(app() + "/js"));
        QCOMPARE(TestFiles::read(app() + "/keep.txt"), QByteArray("not listed"));
        // A listed file that is already gone is logged neither as a warning nor as critical.
        QCOMPARE(log.count(QStringLiteral("Warning")) + log.count(QStringLiteral("Critical")), 0);
    }

    void fileInUseIsReportedAndKept()
    {
#ifndef Q_OS_WIN
        QSKIP("Only Windows refuses to delete a file that is open");
#else
        QVERIFY(TestFiles::write(app() + "/busy.txt", "x"));
        QFile busy(app() + "/busy.txt");
        QVERIFY(busy.open(QIODevice::ReadOnly));
        FakeInstallWorker worker(dataDir());
        worker.folders = QStringList{path("extensions")};
        // busy stays open through the uninstall, so Windows refuses to delete it.
        worker.installedFiles = {busy.fileName()};
        LogCapture log;
        worker.uninstallInstalledFiles();
        // Exactly one critical line for the failed file, and the climb stops below the folder that
        // still holds it.
        QVERIFY(log.count(
                    QStringLiteral("Critical: \"Unable to remove %1: ").arg(busy.fileName())) == 1);
        QVERIFY(QFileInfo(app()).isDir());
        // Still on the disk, so still listed for another try.
        QCOMPARE(worker.installedFiles, QSet<QString>{busy.fileName()});
#endif
    }

    // A list another user edited must not make the elevated installer delete anything else.
    void tamperedListDeletesNothingElse_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("link"); // made a link to the outside folder first, if set
        QTest::newRow("outside") << "outside/victim.txt" << QString();
        QTest::newRow("dot-dot") << "extensions/com.corvanelabs.pellmark/../../outside/victim.txt"
                                 << QString();
        QTest::newRow("dot") << "extensions/com.corvanelabs.pellmark/./../../outside/victim.txt"
                             << QString();
        QTest::newRow("a folder") << "extensions/com.corvanelabs.pellmark/folder" << QString();
        QTest::newRow("another application") << "extensions/com.other.app/victim.txt" << QString();
        // RELATIVE: marks an entry listed as a relative path; the run below has outside as its
        // current folder, so it would resolve onto the outside victim.
        QTest::newRow("relative") << "RELATIVE:victim.txt" << QString();
        // Link rows replace the named path with a link to outside first; a =file suffix makes it a
        // link to the outside victim file instead.
        QTest::newRow("application folder is a link")
            << "extensions/com.corvanelabs.pellmark/victim.txt"
            << "extensions/com.corvanelabs.pellmark";
        QTest::newRow("sub-folder is a link") << "extensions/com.corvanelabs.pellmark/js/victim.txt"
                                              << "extensions/com.corvanelabs.pellmark/js";
        QTest::newRow("file is a link") << "extensions/com.corvanelabs.pellmark/victim.txt"
                                        << "extensions/com.corvanelabs.pellmark/victim.txt=file";
        QTest::newRow("a same-named folder elsewhere")
            << "elsewhere/com.corvanelabs.pellmark/victim.txt" << QString();
        QTest::newRow("a copied prefix")
            << "backup/extensions/com.corvanelabs.pellmark/victim.txt" << QString();
        QTest::newRow("the extensions folder itself") << "extensions/victim.txt" << QString();
        QTest::newRow("inside the data folder's folder")
            << "data/com.corvanelabs.pellmark/sub/victim.txt" << QString();
    }
    void tamperedListDeletesNothingElse()
    {
        QFETCH(QString, entry);
        QFETCH(QString, link);
        // One real file for each target a row can reach; every one must still read keep me after
        // the uninstall.
        const QStringList victims = {"outside/victim.txt",
                                     "extensions/com.other.app/victim.txt",
                                     "elsewhere/com.corvanelabs.pellmark/victim.txt",
                                     "backup/extensions/com.corvanelabs.pellmark/victim.txt",
                                     "extensions/victim.txt",
                                     "data/com.corvanelabs.pellmark/sub/victim.txt"};
        for (const QString &victim : victims)
            QVERIFY(TestFiles::write(path(victim), "keep me"));
        QVERIFY(QDir().mkpath(path("extensions/com.corvanelabs.pellmark/folder")));
        QVERIFY(TestFiles::write(app() + "/own.txt", "mine"));
        // For a folder link, the existing folder is removed first so the link can take its name.
        if (!link.isEmpty()) {
#ifdef Q_OS_WIN
            QSKIP("Symbolic links need a privilege the test prefix does not grant");
#endif
            const bool toFile = link.endsWith("=file");
            const QString at = path(link.section('=', 0, 0));
            if (!toFile)
                QDir(at).removeRecursively();
            QVERIFY(QDir().mkpath(QFileInfo(at).absolutePath()));
            QVERIFY(QFile::link(toFile ? path("outside/victim.txt") : path("outside"), at));
        }

        const QString current = QDir::currentPath();
        QVERIFY(QDir::setCurrent(path("outside")));
        // The RELATIVE: prefix is 9 characters, so only what follows it is listed; every other
        // entry is made absolute inside the tree.
        const QString listed = entry.startsWith("RELATIVE:") ? entry.mid(9) : path(entry);
        FakeInstallWorker worker(dataDir());
        worker.folders = QStringList{path("extensions")};
        // own.txt is listed beside the bad entry, so the product's own removals still run next to
        // the refusal.
        worker.installedFiles = {listed, app() + "/own.txt"};
        LogCapture log;
        worker.uninstallInstalledFiles();
        QDir::setCurrent(current);

        for (const QString &victim : victims)
            QCOMPARE(TestFiles::read(path(victim)), QByteArray("keep me"));
        // The listed folder is never removed as a file, except in link rows, where the folder may
        // have gone with the replaced application folder.
        QVERIFY(QFileInfo(path("extensions/com.corvanelabs.pellmark/folder")).exists() ||
                !link.isEmpty());
        // own.txt must be gone, unless the application folder itself was replaced by a link, which
        // took own.txt away along with the old folder.
        QVERIFY(!QFileInfo::exists(app() + "/own.txt") ||
                link == "extensions/com.corvanelabs.pellmark");
        // Each refused entry is logged as a warning that names it exactly as listed.
        QVERIFY(
            log.contains(QStringLiteral("Warning: \"Not removing %1: not a file of this product\"")
                             .arg(listed)));
    }

    void legacyListsAreReadAndRemoved()
    {
        const QString oldA = path("data/old-a/files.txt");
        const QString oldB = path("data/old-b/files.txt");
        const QStringList files = {app() + "/own.txt", app() + "/a.txt", app() + "/b.txt"};
        for (const QString &file : files)
            QVERIFY(TestFiles::write(file, "x"));
        QVERIFY(TestFiles::write(listPath(), files[0].toUtf8() + '\n'));
        QVERIFY(TestFiles::write(oldA, files[1].toUtf8() + '\n'));
        QVERIFY(TestFiles::write(oldB, files[2].toUtf8() + '\n'));

        FakeInstallWorker worker(dataDir());
        worker.folders = QStringList{path("extensions")};
        // Legacy folders are given comma-separated; the empty item and the missing folder must not
        // stop the other two lists from loading.
        worker.legacyDataDirs = QStringLiteral("old-a,,old-b,missing");
        LogCapture log;
        QVERIFY(worker.loadInstalledFiles());
        // All three lists merge into one set of three files.
        QCOMPARE(worker.installedFiles, QSet<QString>(files.cbegin(), files.cend()));
        QVERIFY(log.contains(
            QStringLiteral("Debug: \"loadInstalledFiles: Unable to cd into 'missing'\"")));

        worker.uninstallInstalledFiles();
        QVERIFY(!QFileInfo::exists(app()));
        // Each list, the legacy ones included, is removed and logged once the files are gone.
        for (const QString &list : {listPath(), oldA, oldB}) {
            QVERIFY(!QFileInfo::exists(list));
            QVERIFY(log.contains(
                QStringLiteral("Debug: \"uninstallInstalledFiles: removed %1\"").arg(list)));
        }
    }

#ifndef Q_OS_WIN
    // While the elevated installer removes files, a user swaps a link to the outside in for a
    // folder of the product, again and again: nothing outside is ever removed.
    void linksSwappedInDuringRemovalRemoveNothingOutside_data()
    {
        QTest::addColumn<bool>("cleanup"); // emptying the application folder, else the list
        QTest::newRow("removing listed files") << false;
        QTest::newRow("emptying the application folder") << true;
    }
    void linksSwappedInDuringRemovalRemoveNothingOutside()
    {
        QFETCH(bool, cleanup);
        const QStringList names = {"a.txt", "b.txt", "c.txt", "d.txt"};
        for (const QString &name : names)
            QVERIFY(TestFiles::write(path("outside/" + name), "keep me"));
        const QByteArray js = QFile::encodeName(app() + "/js");
        const QByteArray aside = QFile::encodeName(app() + "/js.aside");
        const QByteArray outside = QFile::encodeName(path("outside"));

        // stop ends the swapper thread, pause asks it to wait, and idle reports that it is
        // waiting, so hold can freeze it while files are written and checked.
        std::atomic<bool> stop{false};
        std::atomic<bool> pause{true};
        std::atomic<bool> idle{false};
        std::thread swapper([&] {
            while (!stop) {
                if (pause) {
                    idle = true;
                    std::this_thread::yield();
                    continue;
                }
                idle = false;
                // Moves js aside, puts a link to outside at its name, removes the link and moves
                // js back, so the worker may meet the real folder, nothing, or the link at any
                // moment.
                if (::rename(js.constData(), aside.constData()) == 0) {
                    ::symlink(outside.constData(), js.constData());
                    ::unlink(js.constData());
                    ::rename(aside.constData(), js.constData());
                }
            }
        });
        // Asks the swapper to pause and spins until it reports idle.
        const auto hold = [&] {
            pause = true;
            while (!idle)
                std::this_thread::yield();
        };

        int removed = 0;
        // 300 rounds give the swap many chances to land in the middle of a removal.
        for (int round = 0; round < 300; ++round) {
            hold();
            QSet<QString> listed;
            for (const QString &name : names) {
                // Files are rewritten each round under the real js while the swapper is held.
                QVERIFY(TestFiles::write(app() + "/js/" + name, "x"));
                listed.insert(app() + "/js/" + name);
            }
            FakeInstallWorker worker(dataDir());
            worker.folders = QStringList{path("extensions")};
            worker.installedFiles = listed;
            // Swapping resumes just before the removal starts, so the two run at the same time.
            pause = false;
            if (cleanup)
                worker.cleanupDir(SafeFolder::open(app()));
            else
                worker.uninstallInstalledFiles();
            hold();
            // Counts the rounds in which a.txt really went, so the final check proves removals
            // were not always blocked.
            removed += int(!QFileInfo::exists(app() + "/js/a.txt"));
            // No outside file may change in any round.
            for (const QString &name : names)
                QCOMPARE(TestFiles::read(path("outside/" + name)), QByteArray("keep me"));
        }
        stop = true;
        swapper.join();
        QVERIFY(removed > 0); // the removals did happen
    }
#endif

    // A legacy list alone, with no list in the current data folder, is enough for loading to
    // succeed.
    void legacyListAloneIsEnough()
    {
        QVERIFY(
            TestFiles::write(path("data/old-a/files.txt"), "/e/com.corvanelabs.pellmark/a.txt\n"));
        FakeInstallWorker worker(dataDir());
        worker.folders = QStringList{path("extensions")};
        worker.legacyDataDirs = QStringLiteral("old-a");
        QVERIFY(worker.loadInstalledFiles());
        // The set holds just the single legacy entry.
        QCOMPARE(worker.installedFiles.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestInstalledFilesList)
#include "tst_installedfileslist.moc"
