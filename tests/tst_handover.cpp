/*
 * Checks the pieces of the hand-over. SafeFolder::isRunningProgram must recognise the running
 * executable by file identity rather than by name. Handover::makeFolder must create a new private
 * folder under a parent, Handover::copyProgram must copy the running program into it as a new
 * file, and Handover::windowsCommandLine must quote arguments for starting the copy. Each test
 * makes its own temporary folder, so the tests need no order. Platform branches check what each
 * system offers: hard links on both, symbolic links and permission bits outside Windows, and the
 * system's own splitting of command lines on Windows.
 */
#include "install/handover.h"
#include "system/safefolder.h"
#include "testfiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_WIN
#include <windows.h>

#include <shellapi.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

// The uninstaller's hand-over: whether the running program is the data folder's uninstaller,
// judged by identity, the fresh private folder, the copy, and the copy's command line.
class TestHandover : public QObject
{
    Q_OBJECT

private:
    // The running test executable is the program that every identity check refers to.
    static QString self() { return QCoreApplication::applicationFilePath(); }
    static QString selfName() { return QFileInfo(self()).fileName(); }

private slots:
    void runningProgramIsJudgedByIdentity()
    {
        // In the executable's own folder its name must be recognised, while an absent name must
        // not.
        const SafeFolder own = SafeFolder::open(QFileInfo(self()).path());
        QVERIFY(own.isRunningProgram(selfName()));
        QVERIFY(!own.isRunningProgram(QStringLiteral("no-such-program.exe")));

        // The same name elsewhere is not the running program: a copy, another name of the same
        // file, a link to it.
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        const QDir dir(temp.path());
        QVERIFY(dir.mkpath(QStringLiteral("copy")) && dir.mkpath(QStringLiteral("linked")));
        // A byte-for-byte copy has the same name and contents but is a different file, so identity
        // must fail.
        QVERIFY(QFile::copy(self(), dir.filePath(QStringLiteral("copy/") + selfName())));
        QVERIFY(
            !SafeFolder::open(dir.filePath(QStringLiteral("copy"))).isRunningProgram(selfName()));
#ifdef Q_OS_WIN
        // A hard link is a second name for the same file, and it is still expected not to count.
        // Creating one can fail, and that failure is only acted on after the symbolic-link case.
        const bool linked = CreateHardLinkW(
            reinterpret_cast<const wchar_t *>(
                QDir::toNativeSeparators(dir.filePath(QStringLiteral("linked/") + selfName()))
                    .utf16()),
            reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(self()).utf16()), nullptr);
#else
        // link returns 0 on success; a failure, for instance across volumes, only skips the final
        // check.
        const bool linked =
            ::link(QFile::encodeName(self()).constData(),
                   QFile::encodeName(dir.filePath(QStringLiteral("linked/") + selfName()))
                       .constData()) == 0;
        QVERIFY(dir.mkpath(QStringLiteral("symlink")));
        QVERIFY(QFile::link(self(), dir.filePath(QStringLiteral("symlink/") + selfName())));
        QVERIFY(!SafeFolder::open(dir.filePath(QStringLiteral("symlink")))
                     .isRunningProgram(selfName()));
#endif
        // The skip comes after the symbolic-link check, so that case still runs when no hard link
        // can be made.
        if (!linked)
            QSKIP("No second name of the test program can be made here (another volume)");
        QVERIFY(
            !SafeFolder::open(dir.filePath(QStringLiteral("linked"))).isRunningProgram(selfName()));
    }

    void freshFolderIsPrivateAndNew()
    {
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        const SafeFolder parent = SafeFolder::open(temp.path());
        QString name;
        // name receives the chosen folder name, which is the prefix plus eight more characters, as
        // the checks below require.
        const SafeFolder made = Handover::makeFolder(parent, &name);
        QVERIFY(made.isValid());
        QVERIFY(name.startsWith(Handover::folderPrefix()));
        QCOMPARE(name.size(), Handover::folderPrefix().size() + 8);
        QVERIFY(made.isProtected());
        QVERIFY(made.entries().isEmpty());
#ifndef Q_OS_WIN
        struct stat status = {};
        QCOMPARE(stat(QFile::encodeName(made.finalPath()).constData(), &status), 0);
        // Masking with 07777 keeps the set-id and sticky bits as well, so this demands owner-only
        // access with none of them set.
        QCOMPARE(status.st_mode & 07777, mode_t(0700));
        QCOMPARE(status.st_uid, geteuid());
#endif
        QString second;
        // A second call in the same parent must pick another name rather than reuse the first.
        QVERIFY(Handover::makeFolder(parent, &second).isValid());
        QVERIFY(second != name);

        // Whatever stands at a name already, the folder is not made there, nor taken.
        QVERIFY(
            TestFiles::write(QDir(temp.path()).filePath(QStringLiteral("planted/keep.txt")), "x"));
        // An existing folder is refused whether it holds files or not, and its contents stay; the
        // name the helper just used is refused too.
        QVERIFY(!parent.makePrivateFolder(QStringLiteral("planted")).isValid());
        QVERIFY(!parent.makePrivateFolder(name).isValid());
        QVERIFY(QFile::exists(QDir(temp.path()).filePath(QStringLiteral("planted/keep.txt"))));
    }

    void copyIsTheRunningProgram()
    {
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        QString name;
        const SafeFolder folder = Handover::makeFolder(SafeFolder::open(temp.path()), &name);
        QVERIFY(folder.isValid());
        QString error;
        // The error text is printed if the copy fails, to show why.
        QVERIFY2(Handover::copyProgram(folder, QStringLiteral("uninstall.exe"), &error),
                 qPrintable(error));
        QFile original(self());
        QFile copy(folder.filePath(QStringLiteral("uninstall.exe")));
        QVERIFY(original.open(QIODevice::ReadOnly) && copy.open(QIODevice::ReadOnly));
        // The whole contents are compared: the copy must equal the running program byte for byte.
        QVERIFY(original.readAll() == copy.readAll());
        // The copy is a new file: never over or through what stands there.
        QVERIFY(!Handover::copyProgram(folder, QStringLiteral("uninstall.exe"), &error));
        QVERIFY(!error.isEmpty());
#ifndef Q_OS_WIN
        const QString victim = QDir(temp.path()).filePath(QStringLiteral("victim"));
        QVERIFY(TestFiles::write(victim, "untouched"));
        // A symbolic link at the target name must not be followed: the file it points to keeps its
        // contents.
        QVERIFY(QFile::link(victim, folder.filePath(QStringLiteral("linked.exe"))));
        QVERIFY(!Handover::copyProgram(folder, QStringLiteral("linked.exe"), &error));
        QCOMPARE(TestFiles::read(victim), QByteArray("untouched"));
#endif
    }

    void windowsCommandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("line");
        QTest::newRow("plain") << QStringList{QStringLiteral("C:\\a\\u.exe"),
                                              QStringLiteral("/quiet")}
                               << QStringLiteral("C:\\a\\u.exe /quiet");
        QTest::newRow("spaces") << QStringList{QStringLiteral("C:\\Program Files\\u.exe"),
                                               QStringLiteral("/log=C:\\my logs\\p.log")}
                                << QStringLiteral(
                                       "\"C:\\Program Files\\u.exe\" \"/log=C:\\my logs\\p.log\"");
        // An embedded quote is escaped with one backslash, and the argument is quoted as a whole.
        QTest::newRow("quote") << QStringList{QStringLiteral("/log=C:\\a\"b.log")}
                               << QStringLiteral("\"/log=C:\\a\\\"b.log\"");
        // Backslashes in front of a quote are doubled and one more is added to escape the quote,
        // so one backslash becomes three.
        QTest::newRow("backslash before a quote")
            << QStringList{QStringLiteral("/log=C:\\a\\\"b.log")}
            << QStringLiteral("\"/log=C:\\a\\\\\\\"b.log\"");
        // A trailing backslash is doubled so that it does not escape the closing quote.
        QTest::newRow("trailing backslash") << QStringList{QStringLiteral("/log=C:\\my dir\\")}
                                            << QStringLiteral("\"/log=C:\\my dir\\\\\"");
        // An empty argument becomes a pair of quotes so that it is not lost.
        QTest::newRow("empty") << QStringList{QStringLiteral("a"), QString()}
                               << QStringLiteral("a \"\"");
    }

    void windowsCommandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, line);
        QCOMPARE(Handover::windowsCommandLine(arguments), line);
#ifdef Q_OS_WIN
        // And the system splits it into the same arguments (after a program name).
        const QString full = QStringLiteral("p.exe ") + line;
        int count = 0;
        wchar_t **split =
            CommandLineToArgvW(reinterpret_cast<const wchar_t *>(full.utf16()), &count);
        QVERIFY(split);
        QStringList back;
        for (int i = 1; i < count; ++i)
            back.append(QString::fromWCharArray(split[i]));
        // The array from CommandLineToArgvW is a single block, freed with one LocalFree.
        LocalFree(split);
        QCOMPARE(back, arguments);
#endif
    }
};

QTEST_GUILESS_MAIN(TestHandover)
#include "tst_handover.moc"
