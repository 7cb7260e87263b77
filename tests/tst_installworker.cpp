/*
 * Drives InstallWorker against FixturePrefix, a tree that stands for a Windows machine: hostPath
 * maps Windows paths into it, and its registry helpers read and write the entries the worker
 * makes. Each test builds its own prefix, checks that it is valid and hands prefix.machine() to
 * the worker. Installations found by the detector are passed to startInstall. Signal spies on
 * finished and failed are read as soon as startInstall or startUninstall return, so these runs
 * report before returning. LogCapture collects log lines so that whole messages can be matched.
 */
#include "fixtureprefix.h"
#include "install/datafolder.h"
#include "installworker.h"
#include "logcapture.h"
#include "mountnamespace.h"
#include "photoshoputil.h"
#include "testfiles.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Fixture values shared by every test: the uninstall entry's key, and the data folder as a Windows
// path, which hostPath turns into a fixture path.
const QString entryKey = FixturePrefix::productEntryKey();
const QString dataFolder = FixturePrefix::productDataFolder();
// Selectors for the 32-bit and 64-bit registry views; the entry is expected in the 32-bit view
// only.
const quint32 view32 = BasePhotoshopUtil::View32Key;
const quint32 view64 = BasePhotoshopUtil::View64Key;

} // namespace

// The machine-wide side of the install engine on a fixture machine: the data folder, the
// uninstaller and its entry in the list of installed programs, and a whole install and uninstall.
class TestInstallWorker : public QObject
{
    Q_OBJECT

private slots:
    void dataFolderIsMadeInProgramData()
    {
        FixturePrefix prefix;
        QVERIFY(prefix.isValid());
        InstallWorker worker(prefix.machine());
        DataFolder data;
        // Opening the worker's dataDir leaves a real directory at the fixture path of the data
        // folder.
        QVERIFY(data.open(worker.dataDir()));
        QCOMPARE(data.path(), prefix.hostPath(dataFolder));
        QVERIFY(QFileInfo(data.path()).isDir());
    }

    void uninstallerIsRegisteredForThe32BitView()
    {
        FixturePrefix prefix;
        QVERIFY(prefix.isValid());
        InstallWorker worker(prefix.machine());
        // makeUninstall copies the running test binary into the data folder as uninstall.exe and
        // writes the entry, although nothing has been installed yet.
        QVERIFY(worker.makeUninstall());

        const QString uninstaller = prefix.hostPath(dataFolder + QStringLiteral("\\uninstall.exe"));
        QCOMPARE(TestFiles::read(uninstaller),
                 TestFiles::read(QCoreApplication::applicationFilePath()));
        const QMap<QString, QString> expected = {
            {"DisplayName", "Pellmark"},
            {"UninstallString", "\"" + dataFolder + "\\uninstall.exe\" /uninstall"},
            {"DisplayIcon", dataFolder + "\\uninstall.exe"},
            {"Publisher", "Tarnwick"},
            {"DisplayVersion", "1.1.1"},
            {"QuietUninstallString", "\"" + dataFolder + "\\uninstall.exe\" /uninstall /quiet"},
            {"URLInfoAbout", "http://corvanelabs.com/l/pellmark/faq/"},
            {"HelpLink", "mailto:support@corvanelabs.com"}};
        // Each expected string value is read from the 32-bit view. The key name is the failure
        // message, so a missing value is named.
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            QString value;
            QVERIFY2(prefix.readRegistryString(view32, entryKey, it.key(), &value),
                     qPrintable(it.key()));
            QCOMPARE(value, it.value());
        }
        QString date;
        QVERIFY(prefix.readRegistryString(view32, entryKey, "InstallDate", &date));
        // InstallDate must be eight digits: a year 20xx, then a month 01 to 12, then a day 01 to
        // 31. The pattern does not check that the day exists in that month.
        QVERIFY2(QRegularExpression("^20[0-9]{2}(0[1-9]|1[0-2])(0[1-9]|[12][0-9]|3[01])$")
                     .match(date)
                     .hasMatch(),
                 qPrintable(date));
        // Numbers, as Windows' list of programs reads them: no Modify or Repair button, and the
        // size in KB of what was written, here the uninstaller alone.
        const QMap<QString, quint32> numbers = {
            {"NoModify", 1},
            {"NoRepair", 1},
            {"EstimatedSize",
             quint32((QFileInfo(QCoreApplication::applicationFilePath()).size() + 1023) / 1024)}};
        // EstimatedSize rounds bytes up to whole KB. A 1025-byte file gives (1025 + 1023) / 1024 =
        // 2, and exactly 1024 bytes gives 1.
        for (auto it = numbers.cbegin(); it != numbers.cend(); ++it) {
            quint32 value = 0;
            QVERIFY2(prefix.readRegistryDword(view32, entryKey, it.key(), &value),
                     qPrintable(it.key()));
            QCOMPARE(value, it.value());
        }
        // No installation folder when nothing was installed.
        QString location;
        // InstallLocation is written only when an install put the payload into one folder, as the
        // last test shows.
        QVERIFY(!prefix.readRegistryString(view32, entryKey, "InstallLocation", &location));
        QVERIFY(!prefix.hasRegistryKey(view64, entryKey));

        // Values an earlier version added go with the entry.
        QVERIFY(prefix.setRegistryString(prefix.registryKey(view32, entryKey), "DisplayVersion",
                                         "0.9"));
        // The whole key goes, including the value set again just above, not only the values this
        // run wrote.
        QVERIFY(worker.removeUninstall());
        QVERIFY(!prefix.hasRegistryKey(view32, entryKey));
        QVERIFY(QFileInfo(uninstaller).isFile()); // the running uninstaller stays
    }

    void legacyUninstallersAreRemoved()
    {
        FixturePrefix prefix;
        QVERIFY(prefix.isValid());
        QVERIFY(prefix.writeFile("C:\\ProgramData\\old.product\\uninstall.exe", "MZ"));
        QVERIFY(prefix.writeFile("C:\\ProgramData\\older.product\\uninstall.exe", "MZ"));
        QVERIFY(prefix.writeFile("C:\\ProgramData\\older.product\\settings.ini", "kept"));
        InstallWorker worker(prefix.machine());
        // A comma-separated list of folder names under ProgramData. The empty item between the
        // commas and a name that was never installed must not make makeUninstall fail.
        worker.legacyDataDirs = QStringLiteral("old.product,,older.product,never.installed");
        LogCapture log;
        QVERIFY(worker.makeUninstall());

        const QString old = prefix.hostPath("C:\\ProgramData\\old.product");
        const QString older = prefix.hostPath("C:\\ProgramData\\older.product");
        // A legacy folder that holds only its uninstaller is removed entirely. The debug line
        // names the file on the fixture path, with '/' separators.
        QVERIFY(!QFileInfo::exists(old));
        QVERIFY(log.contains(
            QStringLiteral("Debug: \"Win32makeUninstall: removed legacy uninstaller '%1'\"")
                .arg(old + "/uninstall.exe")));
        // Where other files remain, only uninstall.exe goes and settings.ini stays. The failed
        // folder removal is logged as a warning rather than failing the run.
        QVERIFY(!QFileInfo::exists(older + "/uninstall.exe"));
        QCOMPARE(TestFiles::read(older + "/settings.ini"), QByteArray("kept"));
        QVERIFY(log.contains(
            QStringLiteral("Warning: \"Unable to remove legacy dir '%1'\"").arg(older)));
        // Cleans up the entry; its result is not checked.
        worker.removeUninstall();
    }

    // The user's extensions folders, the only places an uninstall removes listed files.
    void extensionsFoldersAreThisUsersOnes()
    {
        FixturePrefix prefix;
        QVERIFY(prefix.isValid());
        InstallWorker worker(prefix.machine());
        const QString adobe = prefix.appDataPath() + "/Adobe/";
        // The machine-wide ones of /allusers as well.
        const QString common = prefix.hostPath("C:\\Program Files (x86)\\Common Files") + "/Adobe/";
        // Order matters: the user's folders come before the machine-wide ones, and in each pair
        // the ServiceManager4 path comes first.
        QCOMPARE(
            worker.extensionsFolders(),
            (QStringList{adobe + "CEPServiceManager4/extensions", adobe + "CEP/extensions",
                         common + "CEPServiceManager4/extensions", common + "CEP/extensions"}));
    }

#ifndef Q_OS_WIN
    // Standard users may make folders in ProgramData: one that they made or can change is taken
    // over before anything in it is used, a link or a file there fails the run, and nothing is
    // installed by a run that could not record it.
    void dataFolderOthersControl_data()
    {
        QTest::addColumn<QString>("what");
        // usable says whether the install should succeed after the folder is taken over. The last
        // four rows give a path that is not a plain writable folder, and the run must fail.
        QTest::addColumn<bool>("usable");
        QTest::newRow("another user's") << "foreign" << true;
        QTest::newRow("everyone may write") << "0777" << true;
        QTest::newRow("the group may write") << "0775" << true;
        QTest::newRow("a link to a folder") << "link" << false;
        QTest::newRow("a file") << "file" << false;
        QTest::newRow("read-only") << "read-only" << false;
        QTest::newRow("no ProgramData") << "no parent" << false;
    }
    void dataFolderOthersControl()
    {
        QFETCH(QString, what);
        QFETCH(bool, usable);
        // Giving the folder to another user needs chown, which only root may do here.
        if (what == QLatin1String("foreign") && geteuid() != 0)
            QSKIP("Only root can give a folder to another user");
        // The read-only row remounts the folder, which needs the mount namespace entered in main.
        // Otherwise the skip reason is why entering it failed.
        if (what == QLatin1String("read-only") && !MountNamespace::isEntered())
            QSKIP(qPrintable(MountNamespace::failure()));
        FixturePrefix prefix;
        QVERIFY(prefix.isValid());
        // Registers one installation in the 64-bit view, so detection finds exactly one and the
        // install has somewhere to put the payload.
        QVERIFY(prefix.addPhotoshop(
            view64, "90.0", "C:\\Program Files\\Adobe\\Adobe Photoshop CC 2015", 16, 0, true));
        const QString data = prefix.hostPath(dataFolder);
        // A folder outside the data folder, holding someone else's uninstall.exe. The link row
        // points the data folder at it, and the checks after the run confirm that nothing there
        // was written or added.
        const QString outside = prefix.path() + "/outside";
        QVERIFY(TestFiles::write(outside + "/uninstall.exe", "someone else's"));
        QVERIFY(QDir().mkpath(data));
        // An empty list and a planted DLL sit in the data folder before the run. A usable folder
        // must lose the DLL and have its list replaced.
        QVERIFY(TestFiles::write(data + "/files.txt", ""));
        QVERIFY(TestFiles::write(data + "/version.dll", "planted next to the uninstaller"));
        const QByteArray dataPath = QFile::encodeName(data);
        if (what == QLatin1String("foreign")) {
            // Hands the folder and its list to a user id other than the test's, with the list
            // writable by all.
            QVERIFY(::chown(dataPath.constData(), 65534, 65534) == 0);
            // A list of the planted folder's owner, which everyone may write.
            const QByteArray list = QFile::encodeName(data + "/files.txt");
            QVERIFY(::chown(list.constData(), 65534, 65534) == 0);
            QVERIFY(::chmod(list.constData(), 0666) == 0);
        } else if (what.startsWith(QLatin1Char('0'))) {
            // The row name is the mode in octal: "0775" parses to 509 in base 8, which gives the
            // group write access.
            QVERIFY(::chmod(dataPath.constData(), mode_t(what.toInt(nullptr, 8))) == 0);
        } else if (what == QLatin1String("link")) {
            QVERIFY(QDir(data).removeRecursively());
            QVERIFY(QFile::link(outside, data));
        } else if (what == QLatin1String("file")) {
            QVERIFY(QDir(data).removeRecursively());
            QVERIFY(TestFiles::write(data, "in the way"));
        } else if (what == QLatin1String("read-only")) {
            QVERIFY(MountNamespace::makeReadOnly(data));
        } else if (what == QLatin1String("no parent")) {
            // Removes the whole parent folder, so the data folder has nowhere to be made.
            QVERIFY(QDir(QFileInfo(data).path()).removeRecursively());
        }

        PhotoshopUtil util(prefix.machine());
        util.detectInstallations();
        QCOMPARE(util.installations.size(), 1);
        InstallWorker installer(prefix.machine());
        QSignalSpy installed(&installer, &BaseInstallWorker::finished);
        QSignalSpy failed(&installer, &BaseInstallWorker::failed);
        LogCapture log;
        installer.startInstall(util.installations);
        // Unmounting straight after the run makes the folder writable again before the checks and
        // the later uninstall.
        if (what == QLatin1String("read-only"))
            QVERIFY(MountNamespace::unmount(data));

        const QString app = prefix.appDataPath() + "/Adobe/CEP/extensions/com.corvanelabs.pellmark";
        // Exactly one of finished and failed is emitted, and the payload and the entry exist only
        // when the run succeeded.
        QCOMPARE(installed.size(), usable ? 1 : 0);
        QCOMPARE(failed.size(), usable ? 0 : 1);
        QCOMPARE(QFileInfo::exists(app), usable);
        QCOMPARE(prefix.hasRegistryKey(view32, entryKey), usable);
        // Whatever the row, the outside folder still holds only its own file, unchanged.
        QCOMPARE(TestFiles::read(outside + "/uninstall.exe"), QByteArray("someone else's"));
        QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{"uninstall.exe"});
        if (usable) {
            QVERIFY(log.contains(
                QStringLiteral(
                    "Warning: \"Taking over the data folder %1: others could change it\"")
                    .arg(data)));
            // After the takeover the folder belongs to the effective user, and st_mode & 022 is 0,
            // so neither the group nor others may write to it.
            struct stat status = {};
            QVERIFY(::stat(dataPath.constData(), &status) == 0);
            QCOMPARE(status.st_uid, geteuid());
            QCOMPARE(int(status.st_mode & 022), 0);
            QVERIFY(!QFileInfo::exists(data + "/version.dll"));
            // The list is the installer's own file now, whatever stood there.
            QVERIFY(::stat(QFile::encodeName(data + "/files.txt").constData(), &status) == 0);
            QCOMPARE(status.st_uid, geteuid());
            // Masking with 07777 keeps the permission and special bits, so the list must be
            // exactly read-write for the owner and read-only for everyone else.
            QCOMPARE(int(status.st_mode & 07777), 0644);
            QCOMPARE(TestFiles::read(data + "/uninstall.exe"),
                     TestFiles::read(QCoreApplication::applicationFilePath()));
        } else {
            // A failed run writes no list. The read-only row is excused, because the list planted
            // during setup is visible again once unmounted.
            QVERIFY(!QFileInfo::exists(data + "/files.txt") || what == QLatin1String("read-only"));
            // A later uninstall does not claim success either.
            InstallWorker uninstaller(prefix.machine());
            QSignalSpy uninstallFailed(&uninstaller, &BaseInstallWorker::failed);
            uninstaller.startUninstall();
            // A fresh worker must fail its uninstall too, except in the read-only row, which is
            // the one row still holding a list after the unmount.
            QCOMPARE(uninstallFailed.size(), what == QLatin1String("read-only") ? 0 : 1);
        }
    }
#endif

    // With a second compatible Photoshop of another generation the payload goes into two
    // folders: the entry then names no single installation folder.
    void installThenUninstallLeavesNothingOfTheProduct_data()
    {
        QTest::addColumn<bool>("twoFolders");
        QTest::newRow("one application folder") << false;
        QTest::newRow("two application folders") << true;
    }
    void installThenUninstallLeavesNothingOfTheProduct()
    {
        QFETCH(bool, twoFolders);
        FixturePrefix prefix;
        QVERIFY(prefix.isValid());
        // A 64-bit installation and a 32-bit one of an older generation. With twoFolders a second
        // 64-bit one of another generation is added, so detection finds 2 or 3.
        QVERIFY(prefix.addPhotoshop(
            view64, "90.0", "C:\\Program Files\\Adobe\\Adobe Photoshop CC 2015", 16, 0, true));
        QVERIFY(prefix.addPhotoshop(
            view32, "60.0", "C:\\Program Files (x86)\\Adobe\\Adobe Photoshop CS6", 13, 0, false));
        if (twoFolders)
            QVERIFY(prefix.addPhotoshop(
                view64, "70.0", "C:\\Program Files\\Adobe\\Adobe Photoshop CC", 14, 0, true));
        PhotoshopUtil util(prefix.machine());
        util.detectInstallations();
        QCOMPARE(util.installations.size(), twoFolders ? 3 : 2);
        const QString extensions = prefix.appDataPath() + "/Adobe/CEP/extensions";
        // An unrelated extension beside the product's, which the uninstall must leave alone.
        QVERIFY(TestFiles::write(extensions + "/com.other.panel/index.html", "another extension"));

        InstallWorker installer(prefix.machine());
        QSignalSpy installed(&installer, &BaseInstallWorker::finished);
        installer.startInstall(util.installations);
        QCOMPARE(installed.size(), 1);
        const QString app = extensions + "/com.corvanelabs.pellmark";
        const QString common = QStringLiteral(":/multiplatform/extension/common");
        // Walks the payload in the Qt resource tree and checks that each file arrived byte for
        // byte at the same relative path under the product folder, counting files and bytes as it
        // goes.
        QDirIterator payload(common, QDir::Files, QDirIterator::Subdirectories);
        int files = 0;
        qint64 bytes = 0;
        while (payload.hasNext()) {
            const QString source = payload.next();
            QCOMPARE(TestFiles::read(app + source.mid(common.size())), TestFiles::read(source));
            ++files;
            bytes += QFileInfo(source).size();
        }
        const QString list = prefix.hostPath(dataFolder + "\\files.txt");
        // The list holds one line per file copied, so twice the payload's file count when the
        // payload went into two folders.
        QCOMPARE(TestFiles::read(list).count('\n'), files * (twoFolders ? 2 : 1));
        // The older 32-bit installation gets no copy in its own extensions folder.
        QVERIFY(!QFileInfo::exists(prefix.appDataPath() +
                                   "/Adobe/CS6ServiceManager/extensions/com.corvanelabs.pellmark"));
        QVERIFY(prefix.hasRegistryKey(view32, entryKey));
        QString location;
        // InstallLocation exists only with one folder, and then it maps back to the product
        // folder.
        QCOMPARE(prefix.readRegistryString(view32, entryKey, "InstallLocation", &location),
                 !twoFolders);
        if (!twoFolders)
            QCOMPARE(prefix.hostPath(location), app);
        // The size of what the run wrote: every payload copy and the uninstaller.
        bytes = bytes * (twoFolders ? 2 : 1) +
                QFileInfo(QCoreApplication::applicationFilePath()).size();
        quint32 size = 0;
        QVERIFY(prefix.readRegistryDword(view32, entryKey, "EstimatedSize", &size));
        // EstimatedSize must equal the rounded-up KB of all payload copies plus the uninstaller.
        QCOMPARE(size, quint32((bytes + 1023) / 1024));

        // The uninstaller is a process of its own.
        InstallWorker uninstaller(prefix.machine());
        QSignalSpy uninstalled(&uninstaller, &BaseInstallWorker::finished);
        // The uninstall works from the list the install wrote; afterwards the product folder, the
        // list and the entry are gone.
        uninstaller.startUninstall();
        QCOMPARE(uninstalled.size(), 1);
        QVERIFY(!QFileInfo::exists(app));
        QVERIFY(!QFileInfo::exists(list));
        QVERIFY(!prefix.hasRegistryKey(view32, entryKey));
        // Another extension's files are not in the list, so they stay.
        QCOMPARE(TestFiles::read(extensions + "/com.other.panel/index.html"),
                 QByteArray("another extension"));
        // Not this run's own program: the data folder's uninstaller goes, and its folder.
        QVERIFY(!QFileInfo::exists(prefix.hostPath(dataFolder + "\\uninstall.exe")));
        QVERIFY(!QFileInfo::exists(prefix.hostPath(dataFolder)));
    }
};

int main(int argc, char *argv[])
{
    // Before any thread exists.
    MountNamespace::enter();
    // QCoreApplication provides applicationFilePath, which the tests use as the expected
    // uninstaller content.
    QCoreApplication app(argc, argv);
    TestInstallWorker test;
    // Passes argc and argv on so that command-line options select the tests and the output.
    return QTest::qExec(&test, argc, argv);
}
#include "tst_installworker.moc"
