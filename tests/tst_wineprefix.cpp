/*
 * Tests a Wine prefix wrapper against a fake prefix built in initTestCase. Its dosdevices folder
 * holds drive links: c: relative to drive_c, d: to a second temporary folder, e: to a missing path
 * and z: to the host root. A system.reg declares a 64-bit architecture. hostPath turns Windows
 * paths into host paths and windowsPath goes the other way. wow64Key maps registry keys into the
 * 32-bit view on 64-bit prefixes, while is64Bit and exists read the registry file. Data rows give
 * host paths relative to the prefix, which inPrefix makes absolute.
 */
#include "platform/wine/wineprefix.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// A Wine prefix as a Windows machine: drive paths both ways, registry views, its folders.
class TestWinePrefix : public QObject
{
    Q_OBJECT

private:
    // Built once in initTestCase and shared by every test function.
    QTemporaryDir prefix;
    QTemporaryDir elsewhere; // drive D:

    // Writes system.reg into the given folder; returns true only if the whole content was written.
    bool writeRegistry(const QString &folder, const QByteArray &content)
    {
        QFile file(QDir(folder).filePath(QStringLiteral("system.reg")));
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
    }
    QString inPrefix(const QString &relative) const
    {
        // An empty relative path stays empty, which is the expected result for rows with no host
        // path. Anything else is joined under the prefix.
        return relative.isEmpty() ? QString() : QDir(prefix.path()).filePath(relative);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(prefix.isValid() && elsewhere.isValid());
        QDir root(prefix.path());
        QVERIFY(root.mkpath(QStringLiteral("dosdevices")));
        QVERIFY(root.mkpath(QStringLiteral("drive_c/Program Files/Adobe")));
        // Two sibling folders that differ only in letter case, so an exact match can be told apart
        // from a case-insensitive one.
        QVERIFY(root.mkpath(QStringLiteral("drive_c/Twins/Adobe")));
        QVERIFY(root.mkpath(QStringLiteral("drive_c/Twins/adobe")));
        // drive_cx starts like drive_c but is not a drive folder, so windowsPath must not map it
        // to C:.
        QVERIFY(root.mkpath(QStringLiteral("drive_cx")));
        QVERIFY(QDir(elsewhere.path()).mkpath(QStringLiteral("Data")));
        // A relative link, as a Wine prefix's c: link is; resolved against dosdevices, it reaches
        // drive_c.
        QVERIFY(QFile::link(QStringLiteral("../drive_c"),
                            root.filePath(QStringLiteral("dosdevices/c:"))));
        QVERIFY(QFile::link(elsewhere.path(), root.filePath(QStringLiteral("dosdevices/d:"))));
        // e: points to a path that does not exist, so no path on E: has a host path.
        QVERIFY(QFile::link(QStringLiteral("/nowhere/at/all"),
                            root.filePath(QStringLiteral("dosdevices/e:"))));
        QVERIFY(QFile::link(QStringLiteral("/"), root.filePath(QStringLiteral("dosdevices/z:"))));
        // The #arch=win64 header line marks the shared prefix as 64-bit, which wow64Key relies on.
        QVERIFY(writeRegistry(prefix.path(), "WINE REGISTRY Version 2\n#arch=win64\n"));
    }

    // Accepted rows cover trailing separators, mixed slashes and case, and names not on disk kept
    // as written. Rejected rows cover relative, drive-less, UNC, drive-relative, unknown, dangling
    // and non-letter drives, and any . or .. part.
    void hostPath_data()
    {
        QTest::addColumn<QString>("windows");
        QTest::addColumn<QString>("host"); // relative to the prefix; empty: no host path

        QTest::newRow("existing folder, trailing backslash")
            << QStringLiteral("C:\\Program Files\\Adobe\\")
            << QStringLiteral("drive_c/Program Files/Adobe");
        QTest::newRow("other letter case, slashes")
            << QStringLiteral("c:/program files//ADOBE")
            << QStringLiteral("drive_c/Program Files/Adobe");
        QTest::newRow("exact match before case match")
            << QStringLiteral("C:\\twins\\adobe") << QStringLiteral("drive_c/Twins/adobe");
        // Parts that exist take their on-disk case (Program Files), and the missing parts after
        // them keep the case as written.
        QTest::newRow("missing parts kept as written")
            << QStringLiteral("C:\\PROGRAM FILES\\New\\ADOBE\\x.exe")
            << QStringLiteral("drive_c/Program Files/New/ADOBE/x.exe");
        QTest::newRow("drive root") << QStringLiteral("C:\\") << QStringLiteral("drive_c");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("relative") << QStringLiteral("Program Files\\Adobe") << QString();
        QTest::newRow("rooted without drive") << QStringLiteral("\\Program Files") << QString();
        QTest::newRow("unc") << QStringLiteral("\\\\server\\share\\Adobe") << QString();
        QTest::newRow("drive alone") << QStringLiteral("C:") << QString();
        QTest::newRow("drive relative") << QStringLiteral("C:Program Files") << QString();
        QTest::newRow("unknown drive") << QStringLiteral("Q:\\Adobe") << QString();
        QTest::newRow("drive leading nowhere") << QStringLiteral("E:\\Adobe") << QString();
        QTest::newRow("not a letter") << QStringLiteral("1:\\Adobe") << QString();
        // Parts of . or .. are refused rather than resolved, so a path cannot climb out of its
        // drive folder.
        QTest::newRow("parent folder")
            << QStringLiteral("C:\\Program Files\\..\\..\\etc") << QString();
        QTest::newRow("current folder") << QStringLiteral("C:\\.\\Program Files") << QString();
    }
    void hostPath()
    {
        QFETCH(QString, windows);
        QFETCH(QString, host);
        QCOMPARE(WinePrefix(prefix.path()).hostPath(windows), inPrefix(host));
    }

    void otherDrive()
    {
        const WinePrefix wine(prefix.path());
        // D: resolves through an absolute link to another folder, and lower-case "data" finds Data
        // on disk. The reverse mapping gives the on-disk name under D:.
        QCOMPARE(wine.hostPath(QStringLiteral("d:\\data\\file.txt")),
                 QDir(elsewhere.path()).filePath(QStringLiteral("Data/file.txt")));
        QCOMPARE(wine.windowsPath(QDir(elsewhere.path()).filePath(QStringLiteral("Data"))),
                 QStringLiteral("D:\\Data"));
        // z: links to "/", so the root of Z: is the host root.
        QCOMPARE(wine.hostPath(QStringLiteral("Z:\\")), QStringLiteral("/"));
    }

    void windowsPath_data()
    {
        QTest::addColumn<QString>("host"); // relative to the prefix
        QTest::addColumn<QString>("windows");
        QTest::newRow("folder") << QStringLiteral("drive_c/Program Files/Adobe/")
                                << QStringLiteral("C:\\Program Files\\Adobe");
        QTest::newRow("drive root") << QStringLiteral("drive_c") << QStringLiteral("C:\\");
        QTest::newRow("through ..")
            << QStringLiteral("drive_c/../drive_c/users") << QStringLiteral("C:\\users");
        // drive_cx lies under no drive except z:, so it maps through Z: to its full host path with
        // slashes turned into backslashes.
        QTest::newRow("name starting like a drive folder")
            << QStringLiteral("drive_cx/file")
            << QStringLiteral("Z:") + inPrefix(QStringLiteral("drive_cx/file"))
                                          .replace(QLatin1Char('/'), QLatin1Char('\\'));
    }
    void windowsPath()
    {
        QFETCH(QString, host);
        QFETCH(QString, windows);
        QCOMPARE(WinePrefix(prefix.path()).windowsPath(inPrefix(host)), windows);
    }

    void windowsPathOutsideEveryDrive()
    {
        // This prefix has only a c: drive and no z:, so host paths outside drive_c have no Windows
        // path; neither does a relative host path.
        QTemporaryDir other;
        QDir root(other.path());
        QVERIFY(root.mkpath(QStringLiteral("dosdevices")) &&
                root.mkpath(QStringLiteral("drive_c")));
        QVERIFY(QFile::link(QStringLiteral("../drive_c"),
                            root.filePath(QStringLiteral("dosdevices/c:"))));
        const WinePrefix wine(other.path());
        QCOMPARE(wine.windowsPath(QStringLiteral("/etc/hosts")), QString());
        QCOMPARE(wine.windowsPath(QStringLiteral("drive_c/relative")), QString());
        QCOMPARE(wine.windowsPath(root.filePath(QStringLiteral("drive_c/a"))),
                 QStringLiteral("C:\\a"));
    }

    void wow64Key_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("on64");
        // Keys under Software, in any case and including Software itself, gain Wow6432Node after
        // it. Keys already redirected, keys outside Software, and names that merely start with
        // Software stay unchanged.
        QTest::newRow("software") << QStringLiteral("Software\\Adobe\\Photoshop")
                                  << QStringLiteral("Software\\Wow6432Node\\Adobe\\Photoshop");
        QTest::newRow("letter case")
            << QStringLiteral("SOFTWARE\\Adobe") << QStringLiteral("SOFTWARE\\Wow6432Node\\Adobe");
        QTest::newRow("software itself")
            << QStringLiteral("Software") << QStringLiteral("Software\\Wow6432Node");
        QTest::newRow("already redirected") << QStringLiteral("Software\\wow6432node\\Adobe")
                                            << QStringLiteral("Software\\wow6432node\\Adobe");
        QTest::newRow("outside software") << QStringLiteral("System\\CurrentControlSet")
                                          << QStringLiteral("System\\CurrentControlSet");
        QTest::newRow("name starting like software")
            << QStringLiteral("SoftwareX\\Adobe") << QStringLiteral("SoftwareX\\Adobe");
    }
    void wow64Key()
    {
        QFETCH(QString, key);
        QFETCH(QString, on64);
        QCOMPARE(WinePrefix(prefix.path()).wow64Key(key), on64);

        // On a 32-bit prefix, every key comes back unchanged.
        QTemporaryDir win32;
        QVERIFY(writeRegistry(win32.path(), "WINE REGISTRY Version 2\n#arch=win32\n"));
        QCOMPARE(WinePrefix(win32.path()).wow64Key(key), key);
    }

    void is64Bit_data()
    {
        QTest::addColumn<QByteArray>("registry");
        QTest::addColumn<bool>("is64Bit");
        // Only a #arch line in the header before the first key section counts. The same line after
        // [A] is ignored, and Windows line ends still match.
        QTest::newRow("win64") << QByteArray("WINE REGISTRY Version 2\n;; All keys relative to "
                                             "\\\\Machine\n\n#arch=win64\n\n[A] 1\n")
                               << true;
        QTest::newRow("windows line ends")
            << QByteArray("WINE REGISTRY Version 2\r\n#arch=win64\r\n") << true;
        QTest::newRow("win32") << QByteArray("WINE REGISTRY Version 2\n#arch=win32\n") << false;
        QTest::newRow("no arch line") << QByteArray("WINE REGISTRY Version 2\n\n[A] 1\n") << false;
        QTest::newRow("arch of a key")
            << QByteArray("WINE REGISTRY Version 2\n[A] 1\n#arch=win64\n") << false;
        QTest::newRow("no registry") << QByteArray() << false;
    }
    void is64Bit()
    {
        QFETCH(QByteArray, registry);
        QFETCH(bool, is64Bit);
        QTemporaryDir folder;
        // The empty row writes no system.reg at all, so its prefix does not exist and is not
        // 64-bit.
        if (!registry.isEmpty())
            QVERIFY(writeRegistry(folder.path(), registry));
        const WinePrefix wine(folder.path());
        QCOMPARE(wine.exists(), !registry.isEmpty());
        QCOMPARE(wine.is64Bit(), is64Bit);
    }

    void defaultPathAndFolders()
    {
        // The current values are saved so they can be put back after the test.
        const QByteArray savedPrefix = qgetenv("WINEPREFIX");
        const QByteArray savedUser = qgetenv("USER");
        // WINEPREFIX overrides the default prefix, and USER supplies the user name in the AppData
        // path.
        qputenv("WINEPREFIX", "/some/prefix");
        qputenv("USER", "tester");
        QCOMPARE(WinePrefix::defaultPath(), QStringLiteral("/some/prefix"));
        QCOMPARE(WinePrefix(WinePrefix::defaultPath()).path(), QStringLiteral("/some/prefix"));
        QCOMPARE(WinePrefix::userName(), QStringLiteral("tester"));
        QCOMPARE(WinePrefix(WinePrefix::defaultPath()).appDataPath(),
                 QStringLiteral("C:\\users\\tester\\AppData\\Roaming"));
        qunsetenv("WINEPREFIX");
        qunsetenv("USER");
        // Without WINEPREFIX the default is ~/.wine; without USER, a non-empty user name is still
        // returned.
        QCOMPARE(WinePrefix::defaultPath(), QDir::home().filePath(QStringLiteral(".wine")));
        QVERIFY(!WinePrefix::userName().isEmpty());
        qputenv("WINEPREFIX", savedPrefix);
        qputenv("USER", savedUser);

        const WinePrefix wine(prefix.path());
        QCOMPARE(wine.programDataPath(), QStringLiteral("C:\\ProgramData"));
        // programFilesPath is a Windows path; passing it through hostPath checks that it reaches
        // the prefix's Program Files folder.
        QCOMPARE(wine.hostPath(wine.programFilesPath()),
                 inPrefix(QStringLiteral("drive_c/Program Files")));
    }
};

QTEST_GUILESS_MAIN(TestWinePrefix)
#include "tst_wineprefix.moc"
