/*
 * Puts a fixture prefix into one fault at a time and runs a real install through InstallWorker.
 * Each run must fail, log a line starting with the expected words, and list in files.txt every
 * product file left on disk. The fault is then cleared, and an uninstall must remove every product
 * file, the list and the uninstall entry. On Linux, full disks and read-only folders come from
 * small mounts in a mount namespace that main enters first. On Windows, files are held open
 * through CreateFileW. Installs run to completion inside startInstall, so signal counts are read
 * right after the call.
 */
#include "fixtureprefix.h"
#include "installworker.h"
#include "logcapture.h"
#include "mountnamespace.h"
#include "photoshoputil.h"
#include "testfiles.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>

#include <functional>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

// The key of the uninstall entry, which must be gone from the 32-bit view after the uninstall.
const QString entryKey = FixturePrefix::productEntryKey();
// The data folder in Windows form, mapped to the host through hostPath; it holds files.txt.
const QString dataFolder = FixturePrefix::productDataFolder();
const QString cc2014 = QStringLiteral("C:\\Program Files\\Adobe\\Adobe Photoshop CC 2014");
const QString cc2015 = QStringLiteral("C:\\Program Files\\Adobe\\Adobe Photoshop CC 2015");
// Installations are registered in the 64-bit view, while the uninstall entry is checked in the
// 32-bit one.
const quint32 view32 = BasePhotoshopUtil::View32Key;
const quint32 view64 = BasePhotoshopUtil::View64Key;

// Fills the file system of folder until fewer than bytes are free.
bool fill(const QString &folder, qint64 bytes)
{
    // Writes 4096-byte blocks until a write falls short or a flush fails, then shrinks the file to
    // give back bytes; with bytes = 0 the disk stays full.
    QFile filler(folder + QStringLiteral("/filler"));
    if (!filler.open(QIODevice::WriteOnly))
        return false;
    const QByteArray block(4096, 'x');
    while (filler.write(block) == block.size() && filler.flush()) {
    }
    filler.close();
    // qMax keeps the size from going below zero when the filler is smaller than bytes.
    return filler.resize(qMax<qint64>(0, filler.size() - bytes));
}

} // namespace

#ifdef Q_OS_WIN
namespace {

// Shared between the test and the message handler; INVALID_HANDLE_VALUE means the file has been
// let go.
HANDLE briefHold = INVALID_HANDLE_VALUE;
// The handler that was installed before, which every message is forwarded to and which is restored
// after the run.
QtMessageHandler passOn = nullptr;

// Lets the held file go once the run says it waits for it, as a scanner would.
void releaseWhenWaitedFor(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    // Closes the handle on the first message that says the run is waiting; later messages find it
    // already closed.
    if (text.contains(QLatin1String("Waiting for ")) && briefHold != INVALID_HANDLE_VALUE) {
        CloseHandle(briefHold);
        briefHold = INVALID_HANDLE_VALUE;
    }
    passOn(type, context, text);
}

} // namespace
#endif

// Every way a run can meet a broken machine ends on the failure page, with every file of the
// product on the disk listed; once the fault is gone, an uninstall leaves nothing behind.
class TestFaultMatrix : public QObject
{
    Q_OBJECT

private:
    // The files of the product in any extensions folder of the prefix, the user's or the
    // machine's.
    static QSet<QString> productFiles(const FixturePrefix &prefix)
    {
        // Walks the user's application data and the machine's common files, hidden files included,
        // keeping only paths inside the product's extension folder.
        QSet<QString> files;
        for (const QString &adobe :
             {prefix.appDataPath() + QStringLiteral("/Adobe"),
              prefix.hostPath(QStringLiteral("C:\\Program Files (x86)\\Common Files\\Adobe"))}) {
            QDirIterator it(adobe, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString file = it.next();
                if (file.contains(QStringLiteral("/extensions/com.corvanelabs.pellmark/")))
                    files.insert(file);
            }
        }
        return files;
    }
    static QSet<QString> listed(const FixturePrefix &prefix)
    {
        // Reads files.txt one path per line, skipping blank lines; the paths are compared with
        // those from productFiles as exact strings, so both must be in the same host form.
        QSet<QString> entries;
        const QList<QByteArray> lines =
            TestFiles::read(prefix.hostPath(dataFolder + QStringLiteral("\\files.txt")))
                .split('\n');
        for (const QByteArray &line : lines) {
            if (!line.isEmpty())
                entries.insert(QString::fromUtf8(line));
        }
        return entries;
    }

private slots:
    // A file held open for a moment (a scanner's look) in the earlier installation is waited
    // for: the run replaces it once it is let go.
    void aBriefHoldIsWaitedFor()
    {
#ifndef Q_OS_WIN
        QSKIP("Only Windows keeps a folder with an open file from being renamed");
#else
        FixturePrefix prefix;
        QVERIFY(prefix.isValid());
        QVERIFY(prefix.addPhotoshop(view64, "90.0", cc2015, 16, 0, true));
        const QString app = prefix.appDataPath() + "/Adobe/CEP/extensions/com.corvanelabs.pellmark";
        PhotoshopUtil util(prefix.machine());
        // A first install here leaves a complete earlier installation for the second run to
        // replace.
        util.detectInstallations();
        {
            InstallWorker first(prefix.machine());
            QSignalSpy done(&first, &BaseInstallWorker::finished);
            first.startInstall(util.installations);
            // Checked right after startInstall, with no waiting, because the run finishes before
            // the call returns.
            QCOMPARE(done.size(), 1);
        }
        // Opens index.html without delete sharing, so the earlier folder cannot be renamed while
        // the handle is open.
        briefHold = CreateFileW(reinterpret_cast<const wchar_t *>(
                                    QDir::toNativeSeparators(app + "/index.html").utf16()),
                                GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        QVERIFY(briefHold != INVALID_HANDLE_VALUE);
        // Installed just before the second run and restored right after it, so only that run's
        // messages can release the file.
        passOn = qInstallMessageHandler(releaseWhenWaitedFor);
        InstallWorker installer(prefix.machine());
        QSignalSpy finished(&installer, &BaseInstallWorker::finished);
        installer.startInstall(util.installations);
        qInstallMessageHandler(passOn);
        const bool waited = briefHold == INVALID_HANDLE_VALUE;
        // If no waiting message arrived, the handle is still open; it is closed so the fixture can
        // be removed before the test fails.
        if (!waited)
            CloseHandle(briefHold);
        QVERIFY(waited);
        QCOMPARE(finished.size(), 1);
        QVERIFY(QFileInfo::exists(app + "/index.html"));
        // Only the product's folder may remain; any other entry would be a copy left behind by the
        // replacement.
        QCOMPARE(QDir(QFileInfo(app).path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{"com.corvanelabs.pellmark"});
#endif
    }

    void faults_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("line"); // how the log begins to say why
        // The usual words, then the place and the system's reason.
        const QString noApp = "Critical: \"Failed to create app directory inside extension dir: ";
        QTest::newRow("a file where the application folder goes") << "file in the way" << noApp;
        QTest::newRow("the extensions folder vanishes") << "vanishing folder" << noApp;
        // The earlier installation cannot be replaced; it stays as it was.
        QTest::newRow("a listed file held open") << "held open"
                                                 << "Critical: \"Unable to replace ";
        QTest::newRow("the disk is full for the payload") << "full: payload"
                                                          << "Critical: \"Unable to install ";
        QTest::newRow("the disk is full for the list") << "full: list"
                                                       << "Critical: \"Unable to save ";
        QTest::newRow("the disk is full for the registry")
            << "full: registry"
            << "Critical: \"Unable to write the uninstall entry to ";
        QTest::newRow("a file where the data folder goes")
            << "data: a file"
            << "Critical: \"Unable to use the data folder ";
        QTest::newRow("the data folder is a link") << "data: a link"
                                                   << "Critical: \"Unable to use the data folder ";
        QTest::newRow("the data folder is read-only") << "data: read-only"
                                                      << "Critical: \"Unable to save ";
    }
    void faults()
    {
        QFETCH(QString, fault);
        QFETCH(QString, line);
#ifdef Q_OS_WIN
        // Faults that need mounts, links or a folder that can vanish are skipped on Windows.
        if (fault.startsWith(QLatin1String("full")) || fault == QLatin1String("data: a link") ||
            fault == QLatin1String("data: read-only"))
            QSKIP("Needs mounts or links, which the Linux build tests");
        if (fault == QLatin1String("vanishing folder"))
            QSKIP("The run holds the extensions folder open without delete sharing: on Windows "
                  "it cannot vanish");
#else
        if (fault == QLatin1String("held open"))
            QSKIP("Only Windows keeps a file that is open from being removed");
        // Full disks and read-only folders need the mount namespace; if it was not entered, its
        // reason for failing becomes the skip message.
        if ((fault.startsWith(QLatin1String("full")) ||
             fault == QLatin1String("data: read-only")) &&
            !MountNamespace::isEntered())
            QSKIP(qPrintable(MountNamespace::failure()));
#endif
        // Holds the small disks, the copied drive C and the target of the data folder's link; all
        // of it is removed when the test ends.
        QTemporaryDir disks;
        std::unique_ptr<FixturePrefix> prefixHolder;
        QString smallDisk; // the full one, whose filler goes when the fault is cleared
#ifndef Q_OS_WIN
        // The registry case puts the whole prefix on a 256 KiB disk, copies drive_c elsewhere with
        // cp -a and binds it back, so only the folder holding the registry runs short of space.
        if (fault == QLatin1String("full: registry")) {
            // The prefix's own folder, which holds system.reg, on a small disk; drive C elsewhere.
            smallDisk = disks.filePath(QStringLiteral("small"));
            QVERIFY(QDir().mkpath(smallDisk));
            QVERIFY(MountNamespace::mountSmallDisk(smallDisk, 256 * 1024));
            prefixHolder = std::make_unique<FixturePrefix>(smallDisk + "/prefix", true);
            const QString driveC = smallDisk + "/prefix/drive_c";
            const QString roomy = disks.filePath(QStringLiteral("drive_c"));
            QVERIFY(QProcess::execute(QStringLiteral("cp"), {"-a", driveC, roomy}) == 0);
            QVERIFY(MountNamespace::bind(roomy, driveC));
        } else
#endif
        {
            prefixHolder = std::make_unique<FixturePrefix>();
        }
        FixturePrefix &prefix = *prefixHolder;
        QVERIFY(prefix.isValid());
        QVERIFY(prefix.addPhotoshop(view64, "80.0", cc2014, 15, 0, true));
        QVERIFY(prefix.addPhotoshop(view64, "90.0", cc2015, 16, 0, true));
        const QString appData = prefix.appDataPath();
        const QString extensions = appData + "/Adobe/CEP/extensions";
        const QString app = extensions + "/com.corvanelabs.pellmark";
        const QString data = prefix.hostPath(dataFolder);

        // The payload and list cases mount a 64 KiB disk over the application data or over
        // ProgramData, after the prefix exists.
        if (fault == QLatin1String("full: payload")) {
            smallDisk = appData;
            QVERIFY(MountNamespace::mountSmallDisk(smallDisk, 64 * 1024));
        } else if (fault == QLatin1String("full: list")) {
            smallDisk = prefix.hostPath(QStringLiteral("C:\\ProgramData"));
            QVERIFY(MountNamespace::mountSmallDisk(smallDisk, 64 * 1024));
        }

        // A complete install first, so that there is an earlier installation to remove.
        if (fault == QLatin1String("held open")) {
            PhotoshopUtil util(prefix.machine());
            util.detectInstallations();
            InstallWorker first(prefix.machine());
            QSignalSpy done(&first, &BaseInstallWorker::finished);
            first.startInstall(util.installations);
            QCOMPARE(done.size(), 1);
        }

        PhotoshopUtil util(prefix.machine());
        util.detectInstallations();
        // Both installations added above must be detected before the fault is put in place.
        QCOMPARE(util.installations.size(), 2);

        // Each fault sets here how to undo it; by default nothing is undone.
        std::function<void()> clear = [] {};
        if (fault == QLatin1String("file in the way")) {
            QVERIFY(TestFiles::write(app, "in the way"));
            clear = [app] { QFile::remove(app); };
        } else if (fault.startsWith(QLatin1String("full"))) {
            // For the payload, 8 KiB is given back after filling; the list and registry cases
            // leave the disk full.
            QVERIFY(fill(smallDisk, fault == QLatin1String("full: payload") ? 8 * 1024 : 0));
            clear = [smallDisk] { QFile::remove(smallDisk + "/filler"); };
        } else if (fault == QLatin1String("data: a file")) {
            QVERIFY(TestFiles::write(data, "in the way"));
            clear = [data] { QFile::remove(data); };
        } else if (fault == QLatin1String("data: a link")) {
            QVERIFY(QDir().mkpath(disks.filePath("elsewhere")));
            // The data folder is made a symbolic link to an empty folder elsewhere.
            QVERIFY(QFile::link(disks.filePath("elsewhere"), data));
            clear = [data] { QFile::remove(data); };
        } else if (fault == QLatin1String("data: read-only")) {
            QVERIFY(QDir().mkpath(data));
            // A read-only mount over the data folder; unmounting it clears the fault.
            QVERIFY(MountNamespace::makeReadOnly(data));
            clear = [data] { MountNamespace::unmount(data); };
        }
#ifdef Q_OS_WIN
        HANDLE held = INVALID_HANDLE_VALUE;
        if (fault == QLatin1String("held open")) {
            // Open without delete sharing, as an editor or a virus scanner may hold it.
            held = CreateFileW(reinterpret_cast<const wchar_t *>(
                                   QDir::toNativeSeparators(app + "/index.html").utf16()),
                               GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
            QVERIFY(held != INVALID_HANDLE_VALUE);
            // The handle is captured by reference and closed only when clear runs, after the
            // failed install.
            clear = [&held] { CloseHandle(held); };
        }
#endif

        InstallWorker installer(prefix.machine());
        QSignalSpy finished(&installer, &BaseInstallWorker::finished);
        QSignalSpy failed(&installer, &BaseInstallWorker::failed);
        if (fault == QLatin1String("vanishing folder")) {
            // Gone after the list was saved, before the first copy.
            connect(&installer, &BaseInstallWorker::progressChanged, this, [extensions](int step) {
                if (step == 1)
                    QDir(extensions).removeRecursively();
            });
        }
        LogCapture log;
        installer.startInstall(util.installations);
        // The run must report failure and never report finishing.
        QCOMPARE(finished.size(), 0);
        QCOMPARE(failed.size(), 1);
        const QStringList lines = log.lines();
        // Passes if any log line starts with the expected words; if none does, the whole log is
        // printed.
        QVERIFY2(std::any_of(lines.cbegin(), lines.cend(),
                             [&line](const QString &l) { return l.startsWith(line); }),
                 qPrintable(lines.join('\n')));
        if (fault == QLatin1String("held open")) {
            // The message must name both the folder being replaced and the file that keeps it from
            // being replaced.
            QVERIFY(log.contains(QStringLiteral("Critical: \"Unable to replace %1: %2 is held open "
                                                "by another program\"")
                                     .arg(app, app + "/index.html")));
            QVERIFY(QFileInfo::exists(app + "/index.html"));
            QCOMPARE(QDir(extensions).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                     QStringList{"com.corvanelabs.pellmark"});
        }
        const QSet<QString> onDisk = productFiles(prefix);
        const QSet<QString> inList = listed(prefix);
        // Every product file left on disk must be in the list, since the uninstall only knows the
        // files listed there.
        for (const QString &file : onDisk)
            QVERIFY2(inList.contains(file), qPrintable(file + " is not listed"));
        if (fault.startsWith(QLatin1String("data")) || fault == QLatin1String("full: list"))
            QVERIFY(onDisk.isEmpty()); // nothing is written that cannot be recorded

        // The fault is undone first, so the uninstall meets a working machine.
        clear();
        InstallWorker uninstaller(prefix.machine());
        QSignalSpy uninstalled(&uninstaller, &BaseInstallWorker::finished);
        uninstaller.startUninstall();
        QCOMPARE(uninstalled.size(), 1);
        QCOMPARE(productFiles(prefix), QSet<QString>());
        QVERIFY(!QFileInfo::exists(app));
        QVERIFY(!QFileInfo::exists(data + "/files.txt"));
        QVERIFY(!prefix.hasRegistryKey(view32, entryKey));
        // The bind over drive_c lies inside the small disk, so it is unmounted before the small
        // disk itself.
        if (fault == QLatin1String("full: registry")) {
            QVERIFY(MountNamespace::unmount(smallDisk + "/prefix/drive_c"));
        }
        if (!smallDisk.isEmpty())
            QVERIFY(MountNamespace::unmount(smallDisk));
    }
};

// Its own main instead of QTEST_MAIN, so that MountNamespace::enter runs before QCoreApplication
// is created.
int main(int argc, char *argv[])
{
    // Before any thread exists.
    MountNamespace::enter();
    QCoreApplication app(argc, argv);
    TestFaultMatrix test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_faultmatrix.moc"
