#include "fixtureprefix.h"
#include "installworker.h"
#include "logcapture.h"
#include "photoshoputil.h"
#include "testfiles.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QSignalSpy>
#include <QTest>

namespace {

const QString entryKey = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{"
                                        "A3D7215B-9C40-4F1E-B8A2-3E6C9D07F514}");
const QString dataFolder = QStringLiteral("C:\\ProgramData\\com.corvanelabs.pellmark");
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
        InstallWorker worker;
        const QDir dir = worker.dataDir();
        QCOMPARE(dir.absolutePath(), prefix.hostPath(dataFolder));
        QVERIFY(dir.exists());
    }

    void uninstallerIsRegisteredForThe32BitView()
    {
        FixturePrefix prefix;
        QVERIFY(prefix.isValid());
        InstallWorker worker;
        QVERIFY(worker.makeUninstall());

        const QString uninstaller = prefix.hostPath(dataFolder + QStringLiteral("\\uninstall.exe"));
        QCOMPARE(TestFiles::read(uninstaller),
                 TestFiles::read(QCoreApplication::applicationFilePath()));
        const QMap<QString, QString> expected = {
            {"DisplayName", "Pellmark"},
            {"UninstallString", "\"" + dataFolder + "\\uninstall.exe\" /uninstall"},
            {"DisplayIcon", dataFolder + "\\uninstall.exe"},
            {"Publisher", "Tarnwick"}};
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            QString value;
            QVERIFY2(prefix.readRegistryString(view32, entryKey, it.key(), &value),
                     qPrintable(it.key()));
            QCOMPARE(value, it.value());
        }
        QVERIFY(!prefix.hasRegistryKey(view64, entryKey));

        // Values an earlier version added go with the entry.
        QVERIFY(prefix.setRegistryString(prefix.registryKey(view32, entryKey), "DisplayVersion",
                                         "0.9"));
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
        InstallWorker worker;
        worker.legacyDataDirs = QStringLiteral("old.product,,older.product,never.installed");
        LogCapture log;
        QVERIFY(worker.makeUninstall());

        const QString old = prefix.hostPath("C:\\ProgramData\\old.product");
        const QString older = prefix.hostPath("C:\\ProgramData\\older.product");
        QVERIFY(!QFileInfo::exists(old));
        QVERIFY(log.contains(
            QStringLiteral("Debug: \"Win32makeUninstall: removed legacy uninstaller '%1'\"")
                .arg(old + "/uninstall.exe")));
        QVERIFY(!QFileInfo::exists(older + "/uninstall.exe"));
        QCOMPARE(TestFiles::read(older + "/settings.ini"), QByteArray("kept"));
        QVERIFY(log.contains(
            QStringLiteral("Warning: \"Unable to remove legacy dir '%1'\"").arg(older)));
        worker.removeUninstall();
    }

    void installThenUninstallLeavesNothingOfTheProduct()
    {
        FixturePrefix prefix;
        QVERIFY(prefix.isValid());
        QVERIFY(prefix.addPhotoshop(
            view64, "90.0", "C:\\Program Files\\Adobe\\Adobe Photoshop CC 2015", 16, 0, true));
        QVERIFY(prefix.addPhotoshop(
            view32, "60.0", "C:\\Program Files (x86)\\Adobe\\Adobe Photoshop CS6", 13, 0, false));
        PhotoshopUtil util;
        util.detectInstallations();
        QCOMPARE(util.installations.size(), 2);
        const QString extensions = prefix.appDataPath() + "/Adobe/CEP/extensions";
        QVERIFY(TestFiles::write(extensions + "/com.other.panel/index.html", "another extension"));

        InstallWorker installer;
        QSignalSpy installed(&installer, &BaseInstallWorker::finished);
        installer.startInstall(util.installations);
        QCOMPARE(installed.size(), 1);
        const QString app = extensions + "/com.corvanelabs.pellmark";
        const QString common = QStringLiteral(":/multiplatform/extension/common");
        QDirIterator payload(common, QDir::Files, QDirIterator::Subdirectories);
        int files = 0;
        while (payload.hasNext()) {
            const QString source = payload.next();
            QCOMPARE(TestFiles::read(app + source.mid(common.size())), TestFiles::read(source));
            ++files;
        }
        const QString list = prefix.hostPath(dataFolder + "\\files.txt");
        QCOMPARE(TestFiles::read(list).count('\n'), files);
        QVERIFY(!QFileInfo::exists(prefix.appDataPath() +
                                   "/Adobe/CS6ServiceManager/extensions/com.corvanelabs.pellmark"));
        QVERIFY(prefix.hasRegistryKey(view32, entryKey));

        // The uninstaller is a process of its own.
        InstallWorker uninstaller;
        QSignalSpy uninstalled(&uninstaller, &BaseInstallWorker::finished);
        uninstaller.startUninstall();
        QCOMPARE(uninstalled.size(), 1);
        QVERIFY(!QFileInfo::exists(app));
        QVERIFY(!QFileInfo::exists(list));
        QVERIFY(!prefix.hasRegistryKey(view32, entryKey));
        QCOMPARE(TestFiles::read(extensions + "/com.other.panel/index.html"),
                 QByteArray("another extension"));
        QVERIFY(QFileInfo(prefix.hostPath(dataFolder + "\\uninstall.exe")).isFile());
    }
};

QTEST_GUILESS_MAIN(TestInstallWorker)
#include "tst_installworker.moc"
