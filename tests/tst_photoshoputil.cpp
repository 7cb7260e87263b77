/*
 * Tests PhotoshopUtil and the static rules of BasePhotoshopUtil. These cover version normalisation
 * and compatibility, the discovery verdict and each version's extensions folder. They also cover
 * which installation is launched and with which Wine loader, how running copies are recognised,
 * how the registry is scanned, and the manual choice made through a file dialog. Scans run on
 * FixturePrefix machines, with registry keys and PeWriter executables written into them.
 * LogCapture records every log line, and many tests compare the whole log in order, so the wording
 * and the sequence of messages are part of what is checked. Small subclasses override launch and
 * the process list, so those decisions can be seen without starting anything.
 */
#include "fakephotoshoputil.h"
#include "fixtureprefix.h"
#include "logcapture.h"
#include "pewriter.h"
#include "photoshoputil.h"
#include "testfiles.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

// Lets Discovery be a QTest data column.
Q_DECLARE_METATYPE(BasePhotoshopUtil::Discovery)

namespace {

// PhotoshopUtil whose launch only records which installation it was given.
class RecordingUtil : public PhotoshopUtil
{
public:
    // Built on FixturePrefix::nowhere(), as in the other tests that never scan a registry.
    RecordingUtil()
        : PhotoshopUtil(FixturePrefix::nowhere())
    {}
    // Appends each installation in call order and returns answer, so a test can check both which
    // record was picked and that the caller passes the result through.
    bool launch(const PhotoshopInstall &install) override
    {
        launched.append(install);
        return answer;
    }
    QList<PhotoshopInstall> launched;
    bool answer = true;
};

// PhotoshopUtil with a given process list.
class ListingUtil : public PhotoshopUtil
{
public:
    ListingUtil()
        : PhotoshopUtil(FixturePrefix::nowhere())
    {}
    // Replaces the real process list, so isPhotoshopRunning is judged on the given names alone.
    QStringList runningProcessNames() override { return names; }
    QStringList names;
};

// Builds a bare record: every path other than applicationPath stays empty, and version is stored
// as given, without normalising.
PhotoshopInstall record(int version, int minor, bool is64Bit, const QString &path = QString())
{
    PhotoshopInstall install;
    install.version = version;
    install.minorVersion = minor;
    install.is64Bit = is64Bit;
    install.applicationPath = path;
    return install;
}

using Discovery = BasePhotoshopUtil::Discovery;
// Registry views passed to FixturePrefix when registering installations.
const quint32 view32 = BasePhotoshopUtil::View32Key;
const quint32 view64 = BasePhotoshopUtil::View64Key;

} // namespace

// Discovery through the Wine platform layer on fixture prefixes: the version rules, extension
// folders, launch preference, running check, registry scan and manual choice.
class TestPhotoshopUtil : public QObject
{
    Q_OBJECT

private:
    // Answers the next modal file dialog as soon as it shows.
    void answerFileDialog(std::function<void(QFileDialog *)> answer)
    {
        // Polls every 20 ms because the dialog is modal: the call that opens it blocks the test,
        // so the answer has to come from the event loop the dialog runs. It must therefore be
        // armed before that call.
        auto *timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [timer, answer] {
            if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
                // Stopping the timer and deleting it before answering makes each armed timer
                // answer exactly one dialog.
                timer->stop();
                timer->deleteLater();
                answer(dialog);
            }
        });
        timer->start(20);
    }
    // The installer's own lines: its messages are streamed strings and numbers, while Qt's
    // platform notes (such as the offscreen plugin's) are plain text.
    static QStringList installerLines(const LogCapture &log)
    {
        QStringList lines;
        const QStringList all = log.lines();
        for (const QString &line : all) {
            // Takes the character after the first space, which begins the message behind a prefix
            // such as "Debug: "; with no space, indexOf's -1 plus one points at the line's first
            // character.
            const QChar first = line.mid(line.indexOf(QLatin1Char(' ')) + 1, 1).at(0);
            if (first == QLatin1Char('"') || first.isDigit())
                lines << line;
        }
        return lines;
    }
    static QString windowsVersionLine(const FixturePrefix &prefix)
    {
        // Built from a PhotoshopUtil on the same machine, so the expected line carries whatever
        // windowsVersion reports there; each scan's log starts with this line.
        return QStringLiteral("Debug: \"Detecting installations on %1bit Windows %2\"")
            .arg(prefix.is64Bit() ? 64 : 32)
            .arg(PhotoshopUtil(prefix.machine()).windowsVersion());
    }
    // The plug-in folder a record gets from the registry: Windows keeps the value as written,
    // the Wine layer finds the folder on disk.
    static QString registeredPlugIns(const FixturePrefix &prefix, const QString &folder)
    {
#ifdef Q_OS_WIN
        Q_UNUSED(prefix)
        return folder + QStringLiteral("\\Plug-ins");
#else
        // On the Wine layer, the registry's Windows path is turned into the host folder through
        // the prefix.
        return prefix.hostPath(folder + QStringLiteral("\\Plug-ins"));
#endif
    }
    static QString extensionsLine(int version, const QString &path)
    {
        // Separators are made native so the expected line matches the way the system writes the
        // path.
        return QStringLiteral("Debug: \"Extensions folder for Photoshop %1: %2\"")
            .arg(version)
            .arg(QDir::toNativeSeparators(path));
    }
    // The lines of one Photoshop found in application (on disk), its extensions folder there.
    static QStringList installLines(int version, int minor, bool is64Bit, const QString &folder,
                                    const QString &application)
    {
        // The expected log for one installation, in scan order: its binary type (6 for 64-bit, 0
        // for 32-bit), the 64-bit notice only for 64-bit files, then the detection of the
        // extensions path and the folder it settled on.
        const QString exe =
            QDir::toNativeSeparators(application + QStringLiteral("/Photoshop.exe"));
        QStringList lines{QStringLiteral("Debug: \"Binary type %1: %2 is a %3-bit program\"")
                              .arg(is64Bit ? 6 : 0)
                              .arg(exe)
                              .arg(is64Bit ? 64 : 32)};
        if (is64Bit)
            lines << QStringLiteral("Debug: \"64bit binary detected: %1\"").arg(exe);
        lines << QStringLiteral("Debug: \"Detecting extensions path for %1bit PS v.%2.%3 (%4)\"")
                     .arg(is64Bit ? 64 : 32)
                     .arg(version)
                     .arg(minor)
                     .arg(QDir::toNativeSeparators(application))
              << extensionsLine(version, folder);
        return lines;
    }

private slots:
    void initTestCase()
    {
        // Qt's own file dialog, which a test can answer, on every platform.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    }

    void normaliseVersionAndCompatibility_data()
    {
        // The rows show the mapping: majors 13 to 16 become 60, 70, 80 and 90, while every other
        // number, below or above, is kept. Only the rows at 70, 80 and 90 are compatible, so 17
        // and 69 are refused.
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("version");
        QTest::addColumn<bool>("compatible");
        QTest::newRow("12") << 12 << 12 << false;
        QTest::newRow("13, CS6") << 13 << 60 << false;
        QTest::newRow("14, CC") << 14 << 70 << true;
        QTest::newRow("15, CC 2014") << 15 << 80 << true;
        QTest::newRow("16, CC 2015") << 16 << 90 << true;
        QTest::newRow("17 stays") << 17 << 17 << false;
        QTest::newRow("59") << 59 << 59 << false;
        QTest::newRow("60") << 60 << 60 << false;
        QTest::newRow("69") << 69 << 69 << false;
        QTest::newRow("70") << 70 << 70 << true;
        QTest::newRow("90") << 90 << 90 << true;
    }
    void normaliseVersionAndCompatibility()
    {
        QFETCH(int, major);
        QFETCH(int, version);
        QFETCH(bool, compatible);
        // The minor of 3 must pass through normalising untouched.
        PhotoshopInstall install = record(major, 3, true);
        BasePhotoshopUtil::normaliseVersion(install);
        QCOMPARE(install.version, version);
        QCOMPARE(install.minorVersion, 3);
        QCOMPARE(BasePhotoshopUtil::isCompatible(install), compatible);
        // A second pass must change nothing: results such as 60 lie outside 13–16, so a normalised
        // value is never mapped again.
        BasePhotoshopUtil::normaliseVersion(install);
        QCOMPARE(install.version, version);
    }

    // The one decision, for the window's first page and the unattended run, of whether there
    // is anything to install into: a compatible version with an extensions folder.
    void discovery_data()
    {
        // The rows fix the order of the checks. An unreadable registry wins even over a usable
        // installation; an empty list gives NoneFound; no compatible version gives NoneCompatible;
        // compatible versions that all lack a folder give NoExtensionsFolder; one compatible
        // version with a folder gives Usable. A folder on an old version never counts.
        QTest::addColumn<QList<int>>("versions"); // negative: without an extensions folder
        QTest::addColumn<bool>("registryUnreadable");
        QTest::addColumn<Discovery>("discovery");
        QTest::newRow("none") << QList<int>{} << false << Discovery::NoneFound;
        QTest::newRow("only old") << QList<int>{60} << false << Discovery::NoneCompatible;
        QTest::newRow("only old, without folder")
            << QList<int>{-60} << false << Discovery::NoneCompatible;
        QTest::newRow("old with folder, CC without")
            << QList<int>{60, -80} << false << Discovery::NoExtensionsFolder;
        QTest::newRow("CC without folder")
            << QList<int>{-70} << false << Discovery::NoExtensionsFolder;
        QTest::newRow("CC with folder") << QList<int>{70} << false << Discovery::Usable;
        QTest::newRow("old without folder, CC with")
            << QList<int>{-60, 90} << false << Discovery::Usable;
        QTest::newRow("one CC of two with folder")
            << QList<int>{-80, 90} << false << Discovery::Usable;
        QTest::newRow("registry unreadable")
            << QList<int>{} << true << Discovery::RegistryUnreadable;
        QTest::newRow("registry unreadable, CC with folder")
            << QList<int>{90} << true << Discovery::RegistryUnreadable;
    }
    void discovery()
    {
        QFETCH(QList<int>, versions);
        QFETCH(bool, registryUnreadable);
        QFETCH(Discovery, discovery);
        QList<PhotoshopInstall> installations;
        for (int version : versions) {
            // Every record is 64-bit with minor 0; only the sign of the entry decides whether
            // extensionsPath is set.
            PhotoshopInstall install = record(qAbs(version), 0, true);
            if (version > 0)
                install.extensionsPath = QStringLiteral("C:/extensions %1").arg(version);
            installations.append(install);
        }
        // The static rule and the instance's discovery() must agree when given the same list and
        // the same flag.
        QCOMPARE(BasePhotoshopUtil::classify(installations, registryUnreadable), discovery);
        PhotoshopUtil util(FixturePrefix::nowhere());
        util.installations = installations;
        util.registryUnreadable = registryUnreadable;
        QCOMPARE(util.discovery(), discovery);
    }

    void extensionsFolders_data()
    {
        // The version rows give the folder for each normalised version: 80 and up CEP, 70–79
        // CEPServiceManager4, 60–69 CS6ServiceManager, and anything lower, 17 included,
        // CS5.5ServiceManager. Row 12 shows that an existing CS5ServiceManager is used instead,
        // and the absent column proves that the other CS5 folder is then not created.
        QTest::addColumn<int>("version");
        QTest::addColumn<QStringList>("before"); // folders, or files when ending in "!"
        QTest::addColumn<QString>("folder");     // reached, relative to the base; empty: failed
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("absent"); // a folder that must not be created

        QTest::newRow("90") << 90 << QStringList() << QStringLiteral("Adobe/CEP/extensions")
                            << QString() << QString();
        QTest::newRow("80") << 80 << QStringList() << QStringLiteral("Adobe/CEP/extensions")
                            << QString() << QString();
        QTest::newRow("79") << 79 << QStringList()
                            << QStringLiteral("Adobe/CEPServiceManager4/extensions") << QString()
                            << QString();
        QTest::newRow("70") << 70 << QStringList()
                            << QStringLiteral("Adobe/CEPServiceManager4/extensions") << QString()
                            << QString();
        QTest::newRow("69") << 69 << QStringList()
                            << QStringLiteral("Adobe/CS6ServiceManager/extensions") << QString()
                            << QString();
        QTest::newRow("60") << 60 << QStringList()
                            << QStringLiteral("Adobe/CS6ServiceManager/extensions") << QString()
                            << QString();
        QTest::newRow("59") << 59 << QStringList()
                            << QStringLiteral("Adobe/CS5.5ServiceManager/extensions") << QString()
                            << QStringLiteral("Adobe/CS5ServiceManager");
        QTest::newRow("17 takes the oldest row")
            << 17 << QStringList() << QStringLiteral("Adobe/CS5.5ServiceManager/extensions")
            << QString() << QStringLiteral("Adobe/CS5ServiceManager");
        QTest::newRow("12 with CS5ServiceManager")
            << 12 << QStringList{QStringLiteral("Adobe/CS5ServiceManager")}
            << QStringLiteral("Adobe/CS5ServiceManager/extensions") << QString()
            << QStringLiteral("Adobe/CS5.5ServiceManager");
        // A folder that already holds another extension's file is reused, and its contents stay.
        QTest::newRow("existing folders reused")
            << 90 << QStringList{QStringLiteral("Adobe/CEP/extensions/com.other/keep.txt!")}
            << QStringLiteral("Adobe/CEP/extensions") << QString() << QString();
        // Each of these rows puts a file where a folder belongs, and the step must fail with that
        // level's own critical line.
        QTest::newRow("Adobe is a file")
            << 90 << QStringList{QStringLiteral("Adobe!")} << QString()
            << QStringLiteral("Critical: \"Unable to find Adobe dir\"") << QString();
        QTest::newRow("CEP is a file")
            << 80 << QStringList{QStringLiteral("Adobe/CEP!")} << QString()
            << QStringLiteral("Critical: \"Unable to find/create CEP dir\"") << QString();
        QTest::newRow("CEPServiceManager4 is a file")
            << 70 << QStringList{QStringLiteral("Adobe/CEPServiceManager4!")} << QString()
            << QStringLiteral("Critical: \"Unable to find/create CEPServiceManager4 dir\"")
            << QString();
        QTest::newRow("CS6ServiceManager is a file")
            << 60 << QStringList{QStringLiteral("Adobe/CS6ServiceManager!")} << QString()
            << QStringLiteral("Critical: \"Unable to find/create CS6ServiceManager dir\"")
            << QString();
        QTest::newRow("CS5.5ServiceManager is a file")
            << 50 << QStringList{QStringLiteral("Adobe/CS5.5ServiceManager!")} << QString()
            << QStringLiteral("Critical: \"Unable to find/create CS5(.5)ServiceManager dir\"")
            << QString();
        QTest::newRow("extensions is a file")
            << 90 << QStringList{QStringLiteral("Adobe/CEP/extensions!")} << QString()
            << QStringLiteral("Critical: \"Unable to find/create extensions dir\"") << QString();
    }
    void extensionsFolders()
    {
        QFETCH(int, version);
        QFETCH(QStringList, before);
        QFETCH(QString, folder);
        QFETCH(QString, failure);
        QFETCH(QString, absent);

        QTemporaryDir base;
        const QDir root(base.path());
        // An entry ending in "!" becomes an empty file, with its parent folders made first; any
        // other entry becomes a folder.
        for (QString entry : std::as_const(before)) {
            if (entry.endsWith(QLatin1Char('!'))) {
                entry.chop(1);
                QVERIFY(root.mkpath(QFileInfo(root.filePath(entry)).path()));
                QFile file(root.filePath(entry));
                QVERIFY(file.open(QIODevice::WriteOnly));
            } else {
                QVERIFY(root.mkpath(entry));
            }
        }

        LogCapture log;
        // base stands in for the application-data folder, as the expected dir under root shows.
        FakePhotoshopUtil util(base.path());
        QString dir;
        const bool resolved = util.resolveExtensionsDir(&dir, record(version, 0, false));
        QCOMPARE(resolved, failure.isEmpty());
        if (failure.isEmpty()) {
            QCOMPARE(log.lines(), QStringList());
        } else {
            // The usual words first, then where and why.
            QCOMPARE(log.lines().size(), 1);
            const QString line = log.lines().constFirst();
            // chopped(1) drops the closing quote of the expected text, so the real line must go on
            // with ": " and then name the base path.
            QVERIFY2(line.startsWith(failure.chopped(1) + QStringLiteral(": ")), qPrintable(line));
            QVERIFY2(line.contains(QDir::toNativeSeparators(base.path())), qPrintable(line));
        }
        if (resolved)
            QCOMPARE(dir, root.filePath(folder));
        // Nothing placed beforehand may be removed or replaced, whether the call succeeded or not.
        for (QString entry : std::as_const(before)) {
            entry.remove(QLatin1Char('!'));
            QVERIFY2(QFileInfo::exists(root.filePath(entry)), qPrintable(entry));
        }
        if (!absent.isEmpty())
            QVERIFY(!QFileInfo::exists(root.filePath(absent)));
    }

    void unknownAppDataFolderCreatesNothing()
    {
        // The working folder moves into an empty temporary one, so anything created relative to an
        // unknown base would show up there.
        QTemporaryDir current;
        const QString saved = QDir::currentPath();
        QVERIFY(QDir::setCurrent(current.path()));
        LogCapture log;
        FakePhotoshopUtil util; // an application-data folder it cannot tell
        QString dir;
        QVERIFY(!util.resolveExtensionsDir(&dir, record(90, 0, false)));
        // Restored before the checks, so a failing comparison cannot leave the process working in
        // a folder that is about to be deleted.
        QDir::setCurrent(saved);
        QCOMPARE(log.lines(),
                 QStringList(QStringLiteral("Critical: \"Unable to find Adobe dir\"")));
        QVERIFY(QDir(current.path()).isEmpty());
    }

    void launchPreference_data()
    {
        // The rows show that a higher version wins, and that at the same version a 64-bit record
        // displaces a 32-bit best and a higher minor displaces a lower one. Ties keep the earlier
        // record, and compatibility plays no part. Each record is compared only with the best so
        // far: 70.2 32-bit gives way to 70.1 64-bit, which then gives way to 70.3 32-bit by its
        // minor, so index 2 wins.
        QTest::addColumn<QList<PhotoshopInstall>>("installs");
        QTest::addColumn<int>("chosen");
        QTest::newRow("empty") << QList<PhotoshopInstall>() << -1;
        QTest::newRow("64-bit beats a higher minor")
            << QList<PhotoshopInstall>{record(70, 1, false), record(70, 0, true)} << 1;
        QTest::newRow("higher minor between 64-bit")
            << QList<PhotoshopInstall>{record(70, 0, true), record(70, 1, true)} << 1;
        QTest::newRow("equal: the earlier")
            << QList<PhotoshopInstall>{record(70, 0, true), record(70, 0, true)} << 0;
        QTest::newRow("equal 32-bit: the earlier")
            << QList<PhotoshopInstall>{record(70, 0, false), record(70, 0, false)} << 0;
        QTest::newRow("newest version first")
            << QList<PhotoshopInstall>{record(70, 5, true), record(90, 0, false)} << 1;
        QTest::newRow("newest version last")
            << QList<PhotoshopInstall>{record(90, 0, false), record(70, 5, true)} << 0;
        QTest::newRow("the running best is compared")
            << QList<PhotoshopInstall>{record(70, 2, false), record(70, 1, true),
                                       record(70, 3, false)}
            << 2;
        QTest::newRow("incompatible ones take part")
            << QList<PhotoshopInstall>{record(70, 0, false), record(17, 9, true)} << 0;
    }
    void launchPreference()
    {
        QFETCH(QList<PhotoshopInstall>, installs);
        QFETCH(int, chosen);
        // Distinct paths make otherwise equal records tell apart, so the tie rows can prove that
        // the earlier one was launched.
        for (int i = 0; i < installs.size(); ++i)
            installs[i].applicationPath = QStringLiteral("/ps%1").arg(i);

        // With answer false, the same record is still launched once and the failure is returned;
        // an empty list launches nothing either way.
        for (bool answer : {true, false}) {
            RecordingUtil util;
            util.answer = answer;
            util.installations = installs;
            QCOMPARE(util.launchPreferredInstallation(), chosen >= 0 && answer);
            QCOMPARE(util.launched.size(), chosen >= 0 ? 1 : 0);
            if (chosen >= 0)
                QCOMPARE(util.launched.first(), installs.at(chosen));
        }
    }

    void launchWithoutPhotoshopExe()
    {
        // The folder exists but is empty, so there is no Photoshop.exe to start.
        QTemporaryDir folder;
        PhotoshopUtil util(FixturePrefix::nowhere());
        QVERIFY(!util.launch(record(90, 0, true, folder.path())));
    }

#ifndef Q_OS_WIN
    // Photoshop under Wine is started with a loader that runs on this host: where 32-bit
    // programs cannot run, "wine" fails and a 64-bit Photoshop needs the 64-bit loader.
    void launchUsesALoaderThatRuns_data()
    {
        QTest::addColumn<bool>("is64Bit");
        QTest::addColumn<QStringList>("loaders"); // fakes on PATH: NAME:works|fails
        QTest::addColumn<QString>("used");        // empty: nothing can start it
        // A 64-bit file prefers wine64 when it answers and falls back to wine when wine64 fails. A
        // 32-bit file takes only wine, so when wine cannot run, nothing starts.
        QTest::newRow("64-bit, no 32-bit support")
            << true << QStringList{"wine:fails", "wine64:works"} << "wine64";
        QTest::newRow("64-bit, both work")
            << true << QStringList{"wine:works", "wine64:works"} << "wine64";
        QTest::newRow("64-bit, broken wine64")
            << true << QStringList{"wine:works", "wine64:fails"} << "wine";
        QTest::newRow("32-bit") << false << QStringList{"wine:works", "wine64:works"} << "wine";
        QTest::newRow("32-bit, no 32-bit support")
            << false << QStringList{"wine:fails", "wine64:works"} << QString();
    }
    void launchUsesALoaderThatRuns()
    {
        QFETCH(bool, is64Bit);
        QFETCH(QStringList, loaders);
        QFETCH(QString, used);
        FixturePrefix prefix;
        QVERIFY(prefix.isValid());
        const QString folder = QStringLiteral("C:\\Program Files\\Adobe\\Adobe Photoshop CC 2015");
        PeWriter::Options options;
        options.is64Bit = is64Bit;
        // The executable must exist in the folder, since launch refuses a folder without one.
        QVERIFY(
            prefix.writeFile(folder + QStringLiteral("\\Photoshop.exe"), PeWriter::build(options)));

        // Each fake answers --version as told and records how it was asked to start a program.
        QTemporaryDir bin;
        const QString started = bin.filePath(QStringLiteral("started"));
        for (const QString &loader : std::as_const(loaders)) {
            const QStringList parts = loader.split(QLatin1Char(':'));
            // Both branches of the --version check exit, so a probe never reaches the printf. Only
            // a real start appends a line: the name the script was run as, its first argument,
            // WINEPREFIX and WINELOADER. Exit status 126 with an exec-format message stands for a
            // loader that cannot run on this host.
            const QString script =
                QStringLiteral("#!/bin/sh\n"
                               "if [ \"$1\" = --version ]; then\n"
                               "  %1\n"
                               "fi\n"
                               "printf '%s|%s|%s|%s\\n' \"${0##*/}\" \"$1\" "
                               "\"$WINEPREFIX\" \"$WINELOADER\" >>'%2'\n")
                    .arg(parts.at(1) == QLatin1String("works")
                             ? QStringLiteral("echo wine-8.0; exit 0")
                             : QStringLiteral("echo \"$0: Exec format error\" >&2; exit 126"),
                         started);
            QVERIFY(TestFiles::write(bin.filePath(parts.at(0)), script.toUtf8()));
            // Owner read and execute are enough for the shell to run the script from PATH.
            QVERIFY(QFile::setPermissions(bin.filePath(parts.at(0)),
                                          QFile::ReadOwner | QFile::ExeOwner));
        }
        const QByteArray path = qgetenv("PATH");
        // PATH holds only the fake folder, so no Wine installed on the host can be found; it is
        // restored right after launch, so the checks and later tests see the usual PATH.
        qputenv("PATH", QFile::encodeName(bin.path()));
        LogCapture log;
        PhotoshopUtil util(prefix.machine());
        const bool launched = util.launch(record(90, 0, is64Bit, prefix.hostPath(folder)));
        qputenv("PATH", path);

        QCOMPARE(launched, !used.isEmpty());
        if (used.isEmpty()) {
            QVERIFY(log.contains(
                QStringLiteral("Critical: \"Unable to start Photoshop: no Wine on this machine "
                               "can run %1\"")
                    .arg(prefix.hostPath(folder + QStringLiteral("\\Photoshop.exe")))));
            QVERIFY(!QFileInfo::exists(started));
            return;
        }
        // QTRY waits because the started loader runs on its own and may write after launch has
        // returned.
        QTRY_VERIFY(QFileInfo::exists(started));
        const QString loader = bin.filePath(used);
        // wine64 must be started with WINELOADER pointing at itself, while plain wine leaves it
        // unset or empty; the argument is the Windows path of Photoshop.exe, and WINEPREFIX is the
        // prefix's folder.
        QTRY_COMPARE(QString::fromUtf8(TestFiles::read(started)),
                     QStringLiteral("%1|%2\\Photoshop.exe|%3|%4\n")
                         .arg(used, folder, prefix.path(),
                              used == QLatin1String("wine64") ? loader : QString()));
    }
#endif

    void imageNames_data()
    {
        // Matching ignores letter case and surrounding blanks, a carriage return included, but
        // needs the whole name: an extra suffix, an extra prefix or a missing extension all fail.
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("photoshop");
        QTest::newRow("as written") << QStringLiteral("Photoshop.exe") << true;
        QTest::newRow("capitals") << QStringLiteral("PHOTOSHOP.EXE") << true;
        QTest::newRow("trailing blanks and return") << QStringLiteral(" photoshop.exe  \r") << true;
        QTest::newRow("backup copy") << QStringLiteral("photoshop.exe.bak") << false;
        QTest::newRow("header line") << QStringLiteral("Caption") << false;
        QTest::newRow("without extension") << QStringLiteral("Photoshop") << false;
        QTest::newRow("prefixed") << QStringLiteral("NotPhotoshop.exe") << false;
        QTest::newRow("empty") << QString() << false;
    }
    void imageNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, photoshop);
        QCOMPARE(BasePhotoshopUtil::isPhotoshopImageName(name), photoshop);
        ListingUtil util;
        // The name sits among other entries, so isPhotoshopRunning has to look through the whole
        // list.
        util.names = QStringList{QStringLiteral("Caption"), QStringLiteral("explorer.exe"), name};
        QCOMPARE(util.isPhotoshopRunning(), photoshop);
    }

#ifdef Q_OS_WIN
    void runningCheckSeesRealProcesses()
    {
        // The machine's own process list (under Wine, this prefix's).
        QTemporaryDir folder;
        // The sleeper is copied under the name Photoshop.exe, so the process list shows that image
        // name; after kill and waitForFinished, it must be gone.
        const QString exe = QDir(folder.path()).filePath(QStringLiteral("Photoshop.exe"));
        QVERIFY(QFile::copy(QStringLiteral(PELLMARK_SLEEPER), exe));
        PhotoshopUtil util(FixturePrefix::nowhere());
        QVERIFY(!util.isPhotoshopRunning());

        QProcess photoshop;
        photoshop.start(exe, {QStringLiteral("60")});
        QVERIFY(photoshop.waitForStarted());
        QVERIFY(util.isPhotoshopRunning());
        photoshop.kill();
        QVERIFY(photoshop.waitForFinished());
        QVERIFY(!util.isPhotoshopRunning());
    }
#else
    void runningCheckSeesThisMachinesProcesses_data()
    {
        // A process counts when its WINEPREFIX is this machine's folder, or when WINEPREFIX is
        // unset and HOME's .wine is that folder. Another prefix does not count, and neither does a
        // relative one, even though ".wine" from the working folder root names the machine folder.
        QTest::addColumn<QString>("wineprefix"); // "this", "other", or empty for none
        QTest::addColumn<QString>("home");       // "this-parent": the prefix is its .wine
        QTest::addColumn<bool>("counted");
        QTest::newRow("this prefix") << "this" << QString() << true;
        QTest::newRow("another prefix") << "other" << QString() << false;
        QTest::newRow("home's .wine is this prefix") << QString() << "this-parent" << true;
        QTest::newRow("home's .wine is another") << QString() << "other" << false;
        QTest::newRow("relative prefix") << "relative" << QString() << false;
    }
    void runningCheckSeesThisMachinesProcesses()
    {
        QFETCH(QString, wineprefix);
        QFETCH(QString, home);
        QFETCH(bool, counted);
        // Names of other runs and programs on this host are not this machine's.
        QTemporaryDir root;
        const QString machineFolder = root.filePath(QStringLiteral(".wine"));
        FixturePrefix prefix(machineFolder, true);
        QVERIFY(prefix.isValid());
        const QString exe = root.filePath(QStringLiteral("Photoshop.exe"));
        QVERIFY(QFile::copy(QStringLiteral(PELLMARK_SLEEPER), exe));
        PhotoshopUtil util(prefix.machine());
        // The check sees real processes, so a copy already running on this machine is noted first,
        // and the final comparison then accepts true.
        const bool before = util.isPhotoshopRunning();

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The inherited WINEPREFIX is dropped, so each row sets only the variable it tests.
        environment.remove(QStringLiteral("WINEPREFIX"));
        const QString other = root.filePath(QStringLiteral("other"));
        QVERIFY(QDir().mkpath(other + QStringLiteral("/.wine")));
        if (wineprefix == QLatin1String("this"))
            environment.insert(QStringLiteral("WINEPREFIX"), machineFolder);
        else if (wineprefix == QLatin1String("other"))
            environment.insert(QStringLiteral("WINEPREFIX"), other + QStringLiteral("/.wine"));
        else if (wineprefix == QLatin1String("relative"))
            environment.insert(QStringLiteral("WINEPREFIX"), QStringLiteral(".wine"));
        // HOME is always set: root makes root/.wine, the machine folder, the default prefix, while
        // other has its own .wine that is not this machine's.
        environment.insert(QStringLiteral("HOME"),
                           home == QLatin1String("this-parent") ? root.path() : other);
        QProcess photoshop;
        photoshop.setProcessEnvironment(environment);
        photoshop.setWorkingDirectory(root.path());
        photoshop.start(exe, {QStringLiteral("60")});
        QVERIFY(photoshop.waitForStarted());
        QCOMPARE(util.isPhotoshopRunning(), counted || before);
        photoshop.kill();
        QVERIFY(photoshop.waitForFinished());
    }
#endif

    void acceptanceFixture()
    {
        FixturePrefix prefix(true);
        QVERIFY(prefix.isValid());
        const QString cs6 = QStringLiteral("C:\\Program Files (x86)\\Adobe\\Adobe Photoshop CS6");
        const QString cc2014x86 =
            QStringLiteral("C:\\Program Files (x86)\\Adobe\\Adobe Photoshop CC 2014");
        const QString cc2014 = QStringLiteral("C:\\Program Files\\Adobe\\Adobe Photoshop CC 2014");
        const QString cc2015 = QStringLiteral("C:\\Program Files\\Adobe\\Adobe Photoshop CC 2015");
        // Registered out of order: the scan follows Wine's enumeration order.
        QVERIFY(prefix.addPhotoshop(view64, QStringLiteral("90.0"), cc2015, 16, 0, true));
        QVERIFY(prefix.addPhotoshop(view32, QStringLiteral("80.0"), cc2014x86, 15, 0, false));
        QVERIFY(prefix.addPhotoshop(view32, QStringLiteral("60.0"), cs6, 13, 0, false));
        QVERIFY(prefix.addPhotoshop(view64, QStringLiteral("80.0"), cc2014, 15, 0, true));

        LogCapture log;
        PhotoshopUtil util(prefix.machine());
        QVERIFY(util.detectInstallations());

        const QString appData = prefix.appDataPath();
        // The CS6 record gets CS6ServiceManager and the three CC records share CEP;
        // CEPServiceManager4 must not be created, as no version in the 70s is present.
        const QString cs6Extensions =
            appData + QStringLiteral("/Adobe/CS6ServiceManager/extensions");
        const QString cepExtensions = appData + QStringLiteral("/Adobe/CEP/extensions");
        const auto expected = [&](const QString &folder, int major, int version, bool is64Bit,
                                  const QString &extensions) {
            // versionText keeps the major from the file as text, while version holds the
            // normalised number.
            PhotoshopInstall install = record(version, 0, is64Bit, prefix.hostPath(folder));
            install.versionText = QString::number(major);
            install.pluginPath = registeredPlugIns(prefix, folder);
            install.extensionsPath = extensions;
            return install;
        };
        QCOMPARE(util.installations,
                 QList<PhotoshopInstall>({expected(cs6, 13, 60, false, cs6Extensions),
                                          expected(cc2014x86, 15, 80, false, cepExtensions),
                                          expected(cc2014, 15, 80, true, cepExtensions),
                                          expected(cc2015, 16, 90, true, cepExtensions)}));
        QVERIFY(QFileInfo(cs6Extensions).isDir());
        QVERIFY(QFileInfo(cepExtensions).isDir());
        QVERIFY(!QFileInfo::exists(appData + QStringLiteral("/Adobe/CEPServiceManager4")));

        // The whole log is compared, so any extra, missing or reordered line fails the test.
        QCOMPARE(log.lines(),
                 QStringList{windowsVersionLine(prefix)} +
                     installLines(60, 0, false, cs6Extensions, prefix.hostPath(cs6)) +
                     installLines(80, 0, false, cepExtensions, prefix.hostPath(cc2014x86)) +
                     installLines(80, 0, true, cepExtensions, prefix.hostPath(cc2014)) +
                     installLines(90, 0, true, cepExtensions, prefix.hostPath(cc2015)));
    }

    void sameFolderInBothViewsKeepsThe32BitRecord()
    {
        FixturePrefix prefix(true);
        const QString folder = QStringLiteral("C:\\Program Files\\Adobe\\Adobe Photoshop CC");
        // The 64-bit key names the same folder with a different PluginPath; only one record
        // survives, and it carries the plug-in folder of the 32-bit key.
        QVERIFY(prefix.addPhotoshop(view32, QStringLiteral("70.0"), folder, 14, 1, true));
        const QString key64 = prefix.photoshopKey(view64, QStringLiteral("70.0"));
        QVERIFY(prefix.setRegistryString(key64, QStringLiteral("ApplicationPath"), folder));
        QVERIFY(prefix.setRegistryString(key64, QStringLiteral("PluginPath"),
                                         QStringLiteral("C:\\Elsewhere")));

        LogCapture log;
        PhotoshopUtil util(prefix.machine());
        util.detectInstallations();
        QCOMPARE(util.installations.size(), 1);
        QCOMPARE(util.installations.first().pluginPath, registeredPlugIns(prefix, folder));
        QCOMPARE(log.count(QStringLiteral("Debug: \"64bit binary detected: ")),
                 2); // both examined
    }

    void foldersDifferingInCaseAreBothKept()
    {
        FixturePrefix prefix(true);
        // Paths that differ only in letter case are not merged: both records stay, in scan order.
        QVERIFY(prefix.addPhotoshop(view64, QStringLiteral("70.0"), QStringLiteral("C:\\Apps\\PS"),
                                    14, 0, true));
        QVERIFY(prefix.addPhotoshop(view64, QStringLiteral("80.0"), QStringLiteral("C:\\apps\\ps"),
                                    15, 0, true));
        PhotoshopUtil util(prefix.machine());
        util.detectInstallations();
        QCOMPARE(util.installations.size(), 2);
        QCOMPARE(util.installations.at(0).applicationPath,
                 prefix.hostPath(QStringLiteral("C:\\Apps\\PS")));
        QCOMPARE(util.installations.at(1).applicationPath,
                 prefix.hostPath(QStringLiteral("C:\\apps\\ps")));
    }

    void missingPluginPathDropsTheRecordAfterItsFolder()
    {
        FixturePrefix prefix(true);
        // The key has no PluginPath: the record is dropped, yet its binary type, its extensions
        // detection and the creation of CEP have already happened, as the full log and the
        // existing folder show.
        QVERIFY(prefix.addPhotoshop(view32, QStringLiteral("80.0"), QStringLiteral("C:\\Adobe\\PS"),
                                    15, 2, false, FixturePrefix::WithoutPluginPath));
        LogCapture log;
        PhotoshopUtil util(prefix.machine());
        QVERIFY(util.detectInstallations());
        QVERIFY(util.installations.isEmpty());
        const QString extensions = prefix.appDataPath() + QStringLiteral("/Adobe/CEP/extensions");
        QVERIFY(QFileInfo(extensions).isDir());
        QCOMPARE(log.lines(), QStringList{windowsVersionLine(prefix)} +
                                  installLines(80, 2, false, extensions,
                                               prefix.hostPath(QStringLiteral("C:\\Adobe\\PS"))));
    }

    void trailingBackslashAndWrongCase()
    {
        FixturePrefix prefix(true);
        const QString folder = QStringLiteral("C:\\Program Files\\Adobe\\PS");
        PeWriter::Options options;
        options.is64Bit = true;
        QVERIFY(
            prefix.writeFile(folder + QStringLiteral("\\Photoshop.exe"), PeWriter::build(options)));
        const QString key = prefix.photoshopKey(view64, QStringLiteral("90.0"));
        // The registry gives the folder in other letter case and with a trailing backslash, while
        // the executable sits at the true spelling.
        QVERIFY(prefix.setRegistryString(key, QStringLiteral("ApplicationPath"),
                                         QStringLiteral("c:\\PROGRAM FILES\\adobe\\ps\\")));
        QVERIFY(prefix.setRegistryString(key, QStringLiteral("PluginPath"), folder));
        PhotoshopUtil util(prefix.machine());
        util.detectInstallations();
        QCOMPARE(util.installations.size(), 1);
        // Without a trailing separator; Windows keeps the letter case the registry gives, the
        // Wine layer gives the folder as it is on disk.
#ifdef Q_OS_WIN
        QCOMPARE(util.installations.first().applicationPath,
                 QStringLiteral("c:/PROGRAM FILES/adobe/ps"));
#else
        QCOMPARE(util.installations.first().applicationPath, prefix.hostPath(folder));
#endif
    }

    void thirtyTwoBitPrefixScansOnce()
    {
        // A 32-bit prefix reads only the default view, so one installation gives exactly one set
        // of lines. On Windows the fixture is invalid when the host is 64-bit, and the test is
        // skipped.
        FixturePrefix prefix(false);
#ifdef Q_OS_WIN
        if (!prefix.isValid())
            QSKIP("The test prefix is a 64-bit one");
#endif
        QVERIFY(prefix.addPhotoshop(BasePhotoshopUtil::DefaultView, QStringLiteral("70.0"),
                                    QStringLiteral("C:\\Program Files\\Adobe\\PS"), 14, 0, false));
        LogCapture log;
        PhotoshopUtil util(prefix.machine());
        QVERIFY(util.detectInstallations());
        QCOMPARE(util.installations.size(), 1);
        const QString extensions =
            prefix.appDataPath() + QStringLiteral("/Adobe/CEPServiceManager4/extensions");
        QCOMPARE(log.lines(),
                 QStringList{windowsVersionLine(prefix)} +
                     installLines(70, 0, false, extensions,
                                  prefix.hostPath(QStringLiteral("C:\\Program Files\\Adobe\\PS"))));
    }

#ifdef Q_OS_WIN
    // The product is a 32-bit program: on 64-bit Windows it runs under WoW64, where its own
    // registry view is the 32-bit one.
    void thirtyTwoBitProcessRunsUnderWow64()
    {
        // A pointer size of 8 marks a 64-bit build, which never runs under WoW64.
        if (sizeof(void *) == 8)
            QSKIP("Only a 32-bit process runs under WoW64; this is the 64-bit test build");
        FixturePrefix prefix(true);
        QVERIFY(prefix.isValid());
        QVERIFY(PhotoshopUtil::isWow64());
        QVERIFY(prefix.addPhotoshop(view32, QStringLiteral("80.0"), QStringLiteral("C:\\Adobe\\PS"),
                                    15, 0, false));
        PhotoshopUtil util(prefix.machine());
        QStringList names;
        // Reading the default view from a 32-bit process must list the key that was registered in
        // the 32-bit view.
        QVERIFY(util.readRegistrySubKeys(QStringLiteral("Software\\Adobe\\Photoshop"),
                                         BasePhotoshopUtil::DefaultView, &names));
        QCOMPARE(names, QStringList{QStringLiteral("80.0")});
    }
#endif

#ifndef Q_OS_WIN
    // A registry that exists but cannot be read says nothing about the installations: discovery
    // fails with its own line instead of finding none. A prefix without one finds none.
    void unreadableRegistry_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("line"); // %1: the registry's path; empty: it reads as none
        // The garbage row gets a warning and the pipe row a critical line, each naming the
        // registry file; a missing file reads as a registry without installations.
        QTest::newRow("unparseable")
            << QStringLiteral("garbage")
            << QStringLiteral("Warning: \"Unable to read registry %1: not a Wine registry file\"");
        QTest::newRow("named pipe")
            << QStringLiteral("pipe")
            << QStringLiteral("Critical: \"Unable to read registry %1: it is not a regular file\"");
        QTest::newRow("missing") << QStringLiteral("missing") << QString();
    }
    void unreadableRegistry()
    {
        QFETCH(QString, kind);
        QFETCH(QString, line);

        FixturePrefix prefix(true);
        QVERIFY(prefix.addPhotoshop(view64, QStringLiteral("90.0"), QStringLiteral("C:\\Adobe\\PS"),
                                    16, 0, true));
        // system.reg in the prefix folder is the file that is read; it is removed and then
        // replaced by garbage text or a named pipe, or left missing.
        const QString registry = QDir(prefix.path()).filePath(QStringLiteral("system.reg"));
        QVERIFY(QFile::remove(registry));
        if (kind == QLatin1String("garbage"))
            QVERIFY(TestFiles::write(registry, "not a registry\n[Software]\n"));
        else if (kind == QLatin1String("pipe"))
            QCOMPARE(mkfifo(QFile::encodeName(registry).constData(), 0666), 0);

        LogCapture log;
        PhotoshopUtil util(prefix.machine());
        const QString failure = QStringLiteral(
            "Critical: \"Unable to detect installations: the machine's registry cannot be read\"");
        // Only the missing file lets detectInstallations succeed; the other two fail, set
        // registryUnreadable and log the shared critical line besides their own.
        QCOMPARE(util.detectInstallations(), line.isEmpty());
        QCOMPARE(util.registryUnreadable, !line.isEmpty());
        QVERIFY(util.installations.isEmpty());
        QCOMPARE(log.contains(failure), !line.isEmpty());
        if (!line.isEmpty())
            QVERIFY2(log.contains(line.arg(registry)), qPrintable(log.lines().join('\n')));
    }
#endif

    void noPhotoshopKey()
    {
        FixturePrefix prefix(true);
        // An Adobe key exists, but no Photoshop key below it.
        QVERIFY(prefix.setRegistryString(QStringLiteral("Software\\Adobe\\Other"),
                                         QStringLiteral("x"), QStringLiteral("y")));
        LogCapture log;
        PhotoshopUtil util(prefix.machine());
        QVERIFY(util.detectInstallations());
        QVERIFY(util.installations.isEmpty());
        QCOMPARE(log.lines(), QStringList{windowsVersionLine(prefix)});
    }

    void badInstallationsAreLoggedAndSkipped_data()
    {
        QTest::addColumn<QString>("problem");
        QTest::addColumn<QStringList>("lines"); // %1: the folder on disk
        const auto lines = [](std::initializer_list<const char *> texts) {
            QStringList list;
            for (const char *text : texts)
                list << QString::fromUtf8(text);
            return list;
        };
        // Each problem must log exactly its listed lines; a key with no ApplicationPath is skipped
        // without any line.
        QTest::newRow("no ApplicationPath") << QStringLiteral("no value") << QStringList();
        QTest::newRow("empty ApplicationPath")
            << QStringLiteral("empty") << lines({"Warning: \"No Photoshop.exe found in \""});
        QTest::newRow("relative ApplicationPath")
            << QStringLiteral("relative")
            << lines({"Warning: \"No Photoshop.exe found in Adobe\\PS\""});
        // "C:\" plus 1100 x's make 1,103 characters, 2,206 bytes at two bytes a character, past
        // the 2048-byte limit the message names.
        QTest::newRow("value too long")
            << QStringLiteral("long")
            << QStringList(QStringLiteral("Warning: \"Registry value ApplicationPath of "
                                          "Software\\Adobe\\Photoshop\\80.0 does not fit in "
                                          "2048 bytes\""));
        QTest::newRow("a dword") << QStringLiteral("dword")
                                 << lines({"Warning: \"No Photoshop.exe found in \\n\""});
        QTest::newRow("missing folder")
            << QStringLiteral("no folder") << lines({"Warning: \"No Photoshop.exe found in %1\""});
        QTest::newRow("folder without Photoshop.exe")
            << QStringLiteral("no exe") << lines({"Warning: \"No Photoshop.exe found in %1\""});
        QTest::newRow("zero-length exe")
            << QStringLiteral("zero")
            << lines({"Critical: \"Unable to detect file version size\""});
        QTest::newRow("truncated exe")
            << QStringLiteral("truncated")
            << lines({"Critical: \"Unable to detect file version size\""});
        QTest::newRow("not an executable")
            << QStringLiteral("text")
            << lines({"Critical: \"Unable to detect file version size\""});
        QTest::newRow("no version resource")
            << QStringLiteral("no version")
            << lines({"Critical: \"Unable to detect file version size\""});
        QTest::newRow("wrong signature")
            << QStringLiteral("signature") << lines({"Critical: \"Wrong version info signature\""});
        QTest::newRow("no fixed file info")
            << QStringLiteral("fixed") << lines({"Critical: \"Unable to query version size\""});
        // With major 0 only the binary-type line appears: the record is skipped before its
        // extensions are looked for, with no message of its own.
        QTest::newRow("major version 0")
            << QStringLiteral("version 0")
            << lines({"Debug: \"Binary type 0: %2 is a 32-bit program\""});
    }
    void badInstallationsAreLoggedAndSkipped()
    {
        QFETCH(QString, problem);
        QFETCH(QStringList, lines);

        FixturePrefix prefix(true);
        // A bad installation in the 32-bit view, then a good one the scan still reaches.
        const QString key = prefix.photoshopKey(view32, QStringLiteral("80.0"));
        const QString folder = QStringLiteral("C:\\Program Files (x86)\\Adobe\\PS");
        const QString exe = folder + QStringLiteral("\\Photoshop.exe");
        QVERIFY(prefix.setRegistryString(key, QStringLiteral("PluginPath"), folder));
        const auto setPath = [&](const QString &value) {
            return prefix.setRegistryString(key, QStringLiteral("ApplicationPath"), value);
        };
        PeWriter::Options options;
        if (problem == QLatin1String("empty")) {
            QVERIFY(setPath(QString()));
        } else if (problem == QLatin1String("relative")) {
            QVERIFY(setPath(QStringLiteral("Adobe\\PS")));
        } else if (problem == QLatin1String("long")) {
            QVERIFY(setPath(QStringLiteral("C:\\") + QString(1100, QLatin1Char('x'))));
        } else if (problem == QLatin1String("dword")) {
            QVERIFY(prefix.setRegistryDword(key, QStringLiteral("ApplicationPath"), 10));
        } else if (problem == QLatin1String("no folder")) {
            QVERIFY(setPath(folder));
        } else if (problem == QLatin1String("no exe")) {
            QVERIFY(setPath(folder) && prefix.makeFolder(folder));
        } else if (problem == QLatin1String("zero")) {
            QVERIFY(setPath(folder) && prefix.writeFile(exe, QByteArray()));
        } else if (problem == QLatin1String("truncated")) {
            // 0x300 bytes of a sound file.
            QVERIFY(setPath(folder) && prefix.writeFile(exe, PeWriter::build(options).left(0x300)));
        } else if (problem == QLatin1String("text")) {
            QVERIFY(setPath(folder) && prefix.writeFile(exe, "@echo off\r\n"));
        } else if (problem == QLatin1String("no version")) {
            options.versionResource = false;
            QVERIFY(setPath(folder) && prefix.writeFile(exe, PeWriter::build(options)));
        } else if (problem == QLatin1String("signature")) {
            options.wrongSignature = true;
            QVERIFY(setPath(folder) && prefix.writeFile(exe, PeWriter::build(options)));
        } else if (problem == QLatin1String("fixed")) {
            options.zeroFixedLength = true;
            QVERIFY(setPath(folder) && prefix.writeFile(exe, PeWriter::build(options)));
        } else if (problem == QLatin1String("version 0")) {
            options.major = 0;
            QVERIFY(setPath(folder) && prefix.writeFile(exe, PeWriter::build(options)));
        }
        const QString good = QStringLiteral("C:\\Program Files\\Adobe\\Adobe Photoshop CC 2015");
        // The good installation sits in the 64-bit view, and its lines are expected last, after
        // the bad record's, so a failure in the 32-bit view must not stop the scan.
        QVERIFY(prefix.addPhotoshop(view64, QStringLiteral("90.0"), good, 16, 0, true));

        LogCapture log;
        PhotoshopUtil util(prefix.machine());
        QVERIFY(util.detectInstallations());
        QCOMPARE(util.installations.size(), 1);
        QCOMPARE(util.installations.first().applicationPath, prefix.hostPath(good));

        QStringList expected{windowsVersionLine(prefix)};
        // %1: the Photoshop folder, %2 its Photoshop.exe, as the system writes paths.
        const QString application = prefix.hostPath(folder);
        for (QString line : std::as_const(lines)) {
            // Replaced literally rather than with arg, because arg fills the lowest marker present
            // and would put the folder into a line that holds only %2.
            line.replace(QLatin1String("%1"), QDir::toNativeSeparators(application));
            line.replace(QLatin1String("%2"),
                         QDir::toNativeSeparators(application + QStringLiteral("/Photoshop.exe")));
            expected << line;
        }
        expected << installLines(90, 0, true,
                                 prefix.appDataPath() + QStringLiteral("/Adobe/CEP/extensions"),
                                 prefix.hostPath(good));
        QCOMPARE(log.lines(), expected);
    }

    void manualChoiceCancelled()
    {
        FixturePrefix prefix(true);
        PhotoshopUtil util(prefix.machine());
        util.installations.append(record(90, 0, true, QStringLiteral("/known")));
        const QList<PhotoshopInstall> before = util.installations;
        QString startFolder;
        // The answer notes the folder the dialog opened in, then cancels it.
        answerFileDialog([&startFolder](QFileDialog *dialog) {
            startFolder = dialog->directory().absolutePath();
            dialog->reject();
        });
        LogCapture log;
        QVERIFY(!util.chooseInstallationManually(nullptr));
        QCOMPARE(util.installations, before);
        // installerLines drops the platform's own notes, so only the installer's two lines are
        // compared.
        QCOMPARE(installerLines(log),
                 QStringList({QStringLiteral("Debug: \"Trying manual installation\""),
                              QStringLiteral("Debug: \"Manual installation dir: none, the choice "
                                             "was cancelled\"")}));
        // The dialog starts in the machine's Program Files.
#ifdef Q_OS_WIN
        QCOMPARE(startFolder, QDir::fromNativeSeparators(qEnvironmentVariable("ProgramFiles")));
#else
        QCOMPARE(startFolder, prefix.hostPath(QStringLiteral("C:\\Program Files")));
#endif
    }

    void manualChoice_data()
    {
        QTest::addColumn<QString>("picked"); // the file typed into the dialog
        QTest::addColumn<int>("major");
        QTest::addColumn<bool>("withPlugIns");
        QTest::addColumn<bool>("added");
        QTest::addColumn<QString>("extensions");
        // Picking any file in the folder selects that folder, as the Photoshop.ini row shows. The
        // CS6 row is refused as too old, while its extensions folder is still created.
        QTest::newRow("other file in a CC 2015 folder")
            << QStringLiteral("Photoshop.ini") << 16 << true << true
            << QStringLiteral("Adobe/CEP/extensions");
        QTest::newRow("CC without Plug-ins")
            << QStringLiteral("Photoshop.exe") << 14 << false << true
            << QStringLiteral("Adobe/CEPServiceManager4/extensions");
        QTest::newRow("CS6") << QStringLiteral("Photoshop.exe") << 13 << false << false
                             << QStringLiteral("Adobe/CS6ServiceManager/extensions");
    }
    void manualChoice()
    {
        QFETCH(QString, picked);
        QFETCH(int, major);
        QFETCH(bool, withPlugIns);
        QFETCH(bool, added);
        QFETCH(QString, extensions);

        FixturePrefix prefix(true);
        const QString folder = QStringLiteral("C:\\Program Files\\Adobe\\Photoshop");
        PeWriter::Options options;
        options.is64Bit = true;
        options.major = major;
        options.minor = 1;
        QVERIFY(
            prefix.writeFile(folder + QStringLiteral("\\Photoshop.exe"), PeWriter::build(options)));
        QVERIFY(prefix.writeFile(folder + QStringLiteral("\\Photoshop.ini"), "[settings]\n"));
        if (withPlugIns)
            QVERIFY(prefix.makeFolder(folder + QStringLiteral("\\Plug-ins")));
        const QString host = prefix.hostPath(folder);

        PhotoshopUtil util(prefix.machine());
        const PhotoshopInstall known = record(70, 0, false, QStringLiteral("/known"));
        // A record is already listed, so an added choice must be appended after it and a refused
        // one must leave it alone.
        util.installations.append(known);
        QSize dialogSize;
        answerFileDialog([&](QFileDialog *dialog) {
            dialogSize = dialog->size();
            // Typed, as a user would.
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            QVERIFY(name);
            name->setText(QDir(host).filePath(picked));
            static_cast<QDialog *>(dialog)->accept();
        });
        LogCapture log;
        QCOMPARE(util.chooseInstallationManually(nullptr), added);

        // The extensions folder exists after every row, even the refused CS6 choice.
        const QString extensionsPath = prefix.appDataPath() + QLatin1Char('/') + extensions;
        QVERIFY(QFileInfo(extensionsPath).isDir());
        // Plug-ins exists afterwards when it was there before or when the choice was added, so an
        // accepted folder without one gets it created and a refused one does not.
        QCOMPARE(QFileInfo::exists(host + QStringLiteral("/Plug-ins")), added || withPlugIns);
        QCOMPARE(installerLines(log).mid(0, 2),
                 QStringList({QStringLiteral("Debug: \"Trying manual installation\""),
                              QStringLiteral("Debug: \"Manual installation dir: %1\"")
                                  .arg(QDir::toNativeSeparators(host))}));
        // Its buttons and columns fit: not the small default of a dialog over a small window.
        QVERIFY(dialogSize.width() >= 720 && dialogSize.height() >= 480);
        if (!added) {
            QCOMPARE(util.installations, QList<PhotoshopInstall>{known});
            // The user is told why nothing happened, and so is the log.
            QCOMPARE(util.tooOldChoice, QStringLiteral("Photoshop CS6"));
            QVERIFY(log.contains(
                QStringLiteral("Warning: \"The chosen Photoshop (Photoshop CS6, version 13.1) is "
                               "too old: Pellmark needs Photoshop CC or later\"")));
            return;
        }
        QVERIFY(util.tooOldChoice.isEmpty());
        // Major 16 normalises to 90 and 14 to 70; the minor of 1 comes from the file, and the
        // plug-in path is host/Plug-ins.
        PhotoshopInstall install = record(major == 16 ? 90 : 70, 1, true, host);
        install.versionText = QString::number(major);
        install.pluginPath = host + QStringLiteral("/Plug-ins");
        install.extensionsPath = extensionsPath;
        QCOMPARE(util.installations, QList<PhotoshopInstall>({known, install}));
    }
};

// QTEST_MAIN creates a QApplication, which the manual-choice tests need for their file dialogs.
QTEST_MAIN(TestPhotoshopUtil)
#include "tst_photoshoputil.moc"
