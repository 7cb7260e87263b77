/*
 * Tests the log message handler: each message becomes one "Type: text" line prefixed with "[pid]
 * ", control characters are escaped as \xNN, and warnings from the desktop platform are demoted to
 * debug. It also checks that lines from many threads stay whole, that a link, pipe, folder,
 * hard-linked or foreign file in the log's place is refused with one report on standard error,
 * that a /log copy gets every line, and that a failed write is reported once. StandardErrorCapture
 * redirects standard error into a temporary file so those reports can be read back, and
 * contentOf() strips the pid prefix so rows compare bare lines. init() closes the log files and,
 * outside Windows, points HOME at a temporary folder so each test opens the log afresh.
 */
#include "app/logmessagehandler.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cstdio>
#include <vector>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_WIN
// Windows spells the descriptor calls _dup and _dup2; the two wrappers let StandardErrorCapture
// use one name on both platforms.
int duplicate(int fd)
{
    return _dup(fd);
}
int duplicateTo(int fd, int to)
{
    return _dup2(fd, to);
}
#else
int duplicate(int fd)
{
    return dup(fd);
}
int duplicateTo(int fd, int to)
{
    return dup2(fd, to);
}
#endif

// What the process writes on standard error while it lives: the log's own failures go there.
class StandardErrorCapture
{
public:
    // When the temporary folder cannot be made, nothing is redirected, saved stays -1 and the
    // destructor leaves standard error alone.
    StandardErrorCapture()
    {
        if (!folder.isValid())
            return;
        // Flushed first so output already buffered reaches the real standard error rather than the
        // capture file.
        std::fflush(stderr);
        // A second descriptor keeps the real standard error reachable after freopen() replaces the
        // stream's target.
        saved = duplicate(fileno(stderr));
        const QByteArray name = QFile::encodeName(path());
        // Mode "w" truncates, so text() reads only what was written during this capture's life.
        FILE *reopened = std::freopen(name.constData(), "w", stderr);
        Q_UNUSED(reopened);
    }
    ~StandardErrorCapture()
    {
        // Pending captured output is flushed into the file before the saved descriptor is put back
        // over it.
        std::fflush(stderr);
        if (saved != -1)
            duplicateTo(saved, fileno(stderr));
    }
    QByteArray text() const
    {
        // Without this flush, reports still held in the stream's buffer would be missing from the
        // file read below.
        std::fflush(stderr);
        QFile reader(path());
        // Standard error is a text stream: Windows ends its lines with "\r\n".
        return reader.open(QIODevice::ReadOnly | QIODevice::Text) ? reader.readAll() : QByteArray();
    }

private:
    QString path() const { return folder.filePath(QStringLiteral("stderr.txt")); }

    QTemporaryDir folder;
    int saved = -1;
};

// The file's lines without the process prefix every line carries (checked in its own test).
QByteArray contentOf(const QString &path)
{
    // A log that was never created reads as empty, which lets tests expect an empty result without
    // a separate check.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    // For pid 1234 the prefix is "[1234] ", so "[1234] Debug: x\n" comes back as "Debug: x\n";
    // lines without the prefix are kept whole.
    const QByteArray prefix = "[" + QByteArray::number(QCoreApplication::applicationPid()) + "] ";
    QByteArray content;
    while (!file.atEnd()) {
        QByteArray line = file.readLine();
        if (line.startsWith(prefix))
            line.remove(0, prefix.size());
        content += line;
    }
    return content;
}

// True only when the file opened and every byte was written; any earlier content is truncated
// first.
bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(content) == content.size();
}

} // namespace

// Log file lines: format, appending, threads and unusable homes.
class TestLogMessageHandler : public QObject
{
    Q_OBJECT

private:
    QString logPath() const
    {
        // Outside Windows init() sets HOME, and QDir::homePath() reads HOME there, so this path
        // moves with each test's folder.
        return QDir(QDir::homePath()).filePath(QStringLiteral("corvane-install.log"));
    }
    QByteArray logContent() const { return contentOf(logPath()); }
    void log(QtMsgType type, const QString &message)
    {
        // A default context carries no category, so these lines take the handler's path for the
        // default category.
        logMessageHandler(type, QMessageLogContext(), message);
    }

    // HOME as it was before the test, put back by cleanup().
    QByteArray originalHome;
    // One folder serves every test of this object; init() removes the log left in it by the
    // previous test.
    QTemporaryDir home;

private slots:
    // The handler keeps its files open between messages, so they are closed first or the next test
    // would write to the previous path.
    void init()
    {
        // Each test opens the log afresh, in its own home.
        closeLogFiles();
#ifndef Q_OS_WIN
        // The home folder is read for every message; each test gets an empty one.
        originalHome = qgetenv("HOME");
        QVERIFY(home.isValid());
        QFile::remove(QDir(home.path()).filePath(QStringLiteral("corvane-install.log")));
        qputenv("HOME", home.path().toLocal8Bit());
#endif
        QFile::remove(logPath());
        // Only removes an empty folder; a failed "folder" row can leave one in the log's place.
        QDir().rmdir(logPath()); // a folder a failed test left
    }
    void cleanup()
    {
        closeLogFiles();
#ifndef Q_OS_WIN
        qputenv("HOME", originalHome);
#endif
    }

    void lineFormat_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("line");
        QTest::newRow("debug") << int(QtDebugMsg) << QStringLiteral("Debug: \"text\"");
        QTest::newRow("warning") << int(QtWarningMsg) << QStringLiteral("Warning: \"text\"");
        QTest::newRow("critical") << int(QtCriticalMsg) << QStringLiteral("Critical: \"text\"");
        QTest::newRow("fatal") << int(QtFatalMsg) << QStringLiteral("Fatal: \"text\"");
        QTest::newRow("info") << int(QtInfoMsg) << QStringLiteral("Info: \"text\"");
    }
    void lineFormat()
    {
        QFETCH(int, type);
        QFETCH(QString, line);
        QCOMPARE(logLine(QtMsgType(type), QStringLiteral("\"text\"")), line);
        log(QtMsgType(type), QStringLiteral("\"text\""));
        // The file line is the logLine() text plus a line feed; contentOf() has already stripped
        // the pid prefix.
        QCOMPARE(logContent(), line.toUtf8() + '\n');
    }

    // Every line says which process wrote it; paths keep their single backslashes.
    void linesNameTheirProcess()
    {
        // The message carries two backslashes per separator, as a quoted debug string writes them;
        // the file must show one.
        log(QtDebugMsg, QStringLiteral("\"Installing into C:\\\\Users\\\\Zo\""));
        QFile file(logPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Read raw rather than through contentOf() so the pid prefix itself is checked.
        QCOMPARE(file.readAll(), "[" + QByteArray::number(QCoreApplication::applicationPid()) +
                                     "] Debug: \"Installing into C:\\Users\\Zo\"\n");
    }

    void appendsAcrossRuns()
    {
        log(QtDebugMsg, QStringLiteral("\"Launching Pellmark installer 1.1.1\""));
        log(QtWarningMsg, QStringLiteral("\"first run\""));
        log(QtDebugMsg, QStringLiteral("\"Launching Pellmark installer 1.1.1\""));
        // All three lines stay in order: opening the log appends rather than replacing what is
        // there.
        QCOMPARE(logContent(), QByteArray("Debug: \"Launching Pellmark installer 1.1.1\"\n"
                                          "Warning: \"first run\"\n"
                                          "Debug: \"Launching Pellmark installer 1.1.1\"\n"));
    }

    // Qt's talk about the desktop session is kept for support, at debug level with its
    // category; the run's own warnings and every error stay as they are.
    void platformChatterIsDebug_data()
    {
        QTest::addColumn<QByteArray>("category");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("line");
        // The category set in the context decides the demotion: warnings from the platform plug-in
        // and D-Bus become debug lines that keep their category.
        QTest::newRow("platform plug-in")
            << QByteArray("qt.qpa.xcb") << int(QtWarningMsg) << QStringLiteral("no XInput")
            << QStringLiteral("Debug: qt.qpa.xcb: no XInput");
        QTest::newRow("D-Bus") << QByteArray("qt.dbus.integration") << int(QtWarningMsg)
                               << QStringLiteral("Could not connect")
                               << QStringLiteral("Debug: qt.dbus.integration: Could not connect");
        // This warning comes in the default category, so it is demoted by its text and the line
        // shows no category.
        QTest::newRow("runtime folder")
            << QByteArray("default") << int(QtWarningMsg)
            << QStringLiteral("QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/x'")
            << QStringLiteral("Debug: QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to "
                              "'/tmp/x'");
        // The same default category and level as the row above, but the run's own message stays a
        // warning.
        QTest::newRow("own warning")
            << QByteArray("default") << int(QtWarningMsg) << QStringLiteral("\"Refusing x\"")
            << QStringLiteral("Warning: \"Refusing x\"");
        // A critical message from a platform category keeps its level, and its line shows no
        // category.
        QTest::newRow("Qt's error stays")
            << QByteArray("qt.qpa.plugin") << int(QtCriticalMsg) << QStringLiteral("Could not load")
            << QStringLiteral("Critical: Could not load");
    }
    void platformChatterIsDebug()
    {
        QFETCH(QByteArray, category);
        QFETCH(int, type);
        QFETCH(QString, message);
        QFETCH(QString, line);
        // QMessageLogContext takes file, line, function and category; only the category is set
        // here.
        logMessageHandler(QtMsgType(type),
                          QMessageLogContext(nullptr, 0, nullptr, category.constData()), message);
        QCOMPARE(logContent(), line.toUtf8() + '\n');
    }

    // A line feed in a message used to split it into two lines, the second one without prefix.
    void multiLineMessageStaysOneLine()
    {
        log(QtCriticalMsg, QStringLiteral("first\nsecond"));
        // The line feed becomes the four characters \x0a, so the message stays one line under one
        // prefix.
        QCOMPARE(logContent(), QByteArray("Critical: first\\x0asecond\n"));
    }

    void controlCharactersAreEscaped_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QByteArray>("line");
        // The escaped line feed keeps the text after it from starting a line of its own that would
        // read like a real entry.
        QTest::newRow("forged line")
            << QStringLiteral("Removed C:/a\nDebug: \"Unattended install ended with exit code 0\"")
            << QByteArray("Debug: Removed C:/a\\x0aDebug: \"Unattended install ended with exit "
                          "code 0\"\n");
        QTest::newRow("carriage return and line feed")
            << QStringLiteral("a\r\nb\rc") << QByteArray("Debug: a\\x0d\\x0ab\\x0dc\n");
        // Each control character, escape and delete included, becomes \x and two lowercase hex
        // digits; the printable "[2J" after the escape is kept as it is.
        QTest::newRow("tab, escape, delete, nul")
            << (QStringLiteral("t\te\x1b[2Jd\x7f") + QChar(0) + QStringLiteral("z"))
            << QByteArray("Debug: t\\x09e\\x1b[2Jd\\x7f\\x00z\n");
        QTest::newRow("shell words stay as they are")
            << QStringLiteral("Copied $(touch${IFS}PWNED) `id` ; rm")
            << QByteArray("Debug: Copied $(touch${IFS}PWNED) `id` ; rm\n");
        // Backslashes, non-ASCII letters and the line separator U+2028 are not escaped; they are
        // written as UTF-8.
        QTest::newRow("utf-8 and backslashes stay as they are")
            << QStringLiteral("C:\\Users\\Zoë\\日本 \u2028")
            << QByteArray("Debug: C:\\Users\\Zo\xc3\xab\\\xe6\x97\xa5\xe6\x9c\xac \xe2\x80\xa8\n");
    }
    void controlCharactersAreEscaped()
    {
        QFETCH(QString, message);
        QFETCH(QByteArray, line);
        log(QtDebugMsg, message);
        QCOMPARE(logContent(), line);
    }

    void writesUtf8()
    {
        const QString path = QStringLiteral("C:/Users/Zoë/AppData/Roaming/Adobe/日本");
        log(QtDebugMsg, path);
        QCOMPARE(logContent(), QByteArray("Debug: ") + path.toUtf8() + '\n');
        // No carriage return means lines end in a bare line feed on Windows as well, with no
        // text-mode translation.
        QVERIFY(!logContent().contains('\r'));
    }

    void concurrentLinesStayWhole()
    {
        // 8 threads of 200 messages give 1600 lines; each carries 300 filler characters so a write
        // cut short or interleaved would show.
        const int threads = 8;
        const int messages = 200;
        const QString filler(300, QLatin1Char('x'));
        std::vector<QThread *> workers;
        for (int t = 0; t < threads; ++t) {
            workers.push_back(QThread::create([=] {
                for (int m = 0; m < messages; ++m)
                    log(QtDebugMsg,
                        QStringLiteral("thread %1 message %2 %3").arg(t).arg(m).arg(filler));
            }));
            workers.back()->start();
        }
        for (QThread *worker : workers) {
            // A thread still running after 60 s fails the test rather than hanging it.
            QVERIFY(worker->wait(60000));
            delete worker;
        }

        const QList<QByteArray> lines = logContent().split('\n');
        // Splitting on line feeds gives one more part than lines, an empty one after the final
        // line feed: 1600 + 1 = 1601.
        QCOMPARE(lines.size(), threads * messages + 1);
        QVERIFY(lines.last().isEmpty());
        // Each line must be one message whole, from start to end, with nothing of another thread's
        // line inside it.
        const QRegularExpression whole(QStringLiteral("^Debug: thread \\d+ message \\d+ x{300}$"));
        for (int i = 0; i < lines.size() - 1; ++i)
            QVERIFY2(whole.match(QString::fromUtf8(lines.at(i))).hasMatch(),
                     lines.at(i).constData());
    }

    // Whatever stands in the log's place, in the home folder or as /log=PATH, is judged on the
    // opened file: nothing is written through a link, to a pipe, a folder, a file with a second
    // name or a file of another user, and the refusal is reported once on standard error.
    void refusedLogPath_data()
    {
        QTest::addColumn<QString>("obstacle");
        // An empty reason is contained in any string, so those rows only require the error to name
        // the path.
        QTest::addColumn<QString>("reason"); // empty: the system's own words
        QTest::newRow("link to a protected file")
            << QStringLiteral("link") << QStringLiteral("link");
        QTest::newRow("link to a missing file")
            << QStringLiteral("dangling link") << QStringLiteral("link");
        QTest::newRow("named pipe") << QStringLiteral("pipe") << QString();
        QTest::newRow("folder") << QStringLiteral("folder") << QStringLiteral("folder");
        QTest::newRow("hard-linked file")
            << QStringLiteral("hard link") << QStringLiteral("2 names");
        QTest::newRow("file of another user")
            << QStringLiteral("other owner") << QStringLiteral("another user");
        QTest::newRow("missing folder") << QStringLiteral("missing folder") << QString();
    }
    void refusedLogPath()
    {
        QFETCH(QString, obstacle);
        QFETCH(QString, reason);
        QTemporaryDir elsewhere;
        QVERIFY(elsewhere.isValid());
        // What the obstacle leads to: a file an administrator keeps, or nothing yet.
        const QString target = elsewhere.filePath(QStringLiteral("profile"));
        const QByteArray protectedContent("protected content\n");
        QString path = logPath();

        if (obstacle == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(path));
        } else if (obstacle == QLatin1String("missing folder")) {
            // The copy path goes in a folder that does not exist, while the home log stays usable,
            // so only setLogCopyPath meets the obstacle.
            path = QDir(home.path()).filePath(QStringLiteral("missing/copy.log"));
        } else if (obstacle == QLatin1String("hard link")) {
            QVERIFY(writeFile(target, protectedContent));
#ifdef Q_OS_WIN
            QVERIFY(CreateHardLinkW(path.toStdWString().c_str(), target.toStdWString().c_str(),
                                    nullptr));
#else
            QCOMPARE(
                ::link(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()),
                0);
#endif
        } else {
#ifdef Q_OS_WIN
            // Only "folder", "missing folder" and "hard link" rows run on Windows; the rest skip
            // here.
            QSKIP("Links, named pipes and Unix owners cannot be made from a Windows program under "
                  "Wine");
#else
            if (obstacle == QLatin1String("link")) {
                QVERIFY(writeFile(target, protectedContent));
                QVERIFY(QFile::link(target, path));
            } else if (obstacle == QLatin1String("dangling link")) {
                QVERIFY(QFile::link(target, path));
            } else if (obstacle == QLatin1String("pipe")) {
                QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0666), 0);
            } else if (obstacle == QLatin1String("other owner")) {
                // chown to an id other than the test's own works only for root, so other users
                // skip this row.
                if (::geteuid() != 0)
                    QSKIP("Only root can give a file to another user");
                QVERIFY(writeFile(path, protectedContent));
                QCOMPARE(::chown(QFile::encodeName(path).constData(), 4321, 4321), 0);
            }
#endif
        }

        {
            StandardErrorCapture errors;
            QString error;
            // The log copy is refused, and the error must name both the path and the reason.
            QVERIFY(!setLogCopyPath(path, &error));
            QVERIFY2(error.contains(path), qPrintable(error));
            QVERIFY2(error.contains(reason), qPrintable(error));
            // The refusal is written to standard error exactly once, as the error text followed by
            // one line feed.
            QCOMPARE(errors.text(), error.toLocal8Bit() + '\n');
        }
        {
            // The home log meets the same obstacle; lines go nowhere, reported once.
            StandardErrorCapture errors;
            log(QtWarningMsg, QStringLiteral("first"));
            log(QtWarningMsg, QStringLiteral("second"));
            // When the obstacle sits at the home log, two messages bring a single "Cannot use "
            // report; for a copy path elsewhere the home log works and stays silent.
            if (path == logPath())
                QCOMPARE(errors.text().count("Cannot use "), 1);
            else
                QVERIFY(errors.text().isEmpty());
        }
        // Closed before the checks below, so no open handle remains on the files being inspected
        // or removed.
        closeLogFiles();

        const QFileInfo left(path);
        // Both link rows end in "link": a dangling target must still not exist, and a real one
        // must keep its content.
        if (obstacle.endsWith(QLatin1String("link"))) {
            if (obstacle == QLatin1String("dangling link"))
                QVERIFY(!QFileInfo::exists(target));
            else
                QCOMPARE(contentOf(target), protectedContent);
        } else if (obstacle == QLatin1String("missing folder")) {
            QVERIFY(!left.dir().exists());
        } else if (obstacle == QLatin1String("other owner")) {
            QCOMPARE(contentOf(path), protectedContent);
        } else if (obstacle == QLatin1String("folder")) {
            // The refused folder must have received no file before it is removed.
            QVERIFY(QDir(path).isEmpty());
            QVERIFY(QDir().rmdir(path));
        }
        // Links, pipes, hard links and other owners' files are removed here; "missing folder"
        // created nothing, and "folder" was removed above.
        if (obstacle != QLatin1String("folder") && obstacle != QLatin1String("missing folder"))
            QVERIFY(QFile::remove(path));
    }

    // The copy of /log=PATH: an existing file keeps what it had and gets the same lines.
    void copyKeepsOldContentAndGetsEveryLine()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString copy = folder.filePath(QStringLiteral("copy.log"));
        QVERIFY(writeFile(copy, "earlier run\n"));
        // The home log is given the same earlier line so both files can be compared against one
        // expected text.
        QVERIFY(writeFile(logPath(), "earlier run\n"));
        QString error;
        // Both existing files keep their earlier line and get the two new lines appended, with
        // nothing on the error string.
        QVERIFY2(setLogCopyPath(copy, &error), qPrintable(error));
        QVERIFY(error.isEmpty());
        log(QtDebugMsg, QStringLiteral("one"));
        log(QtWarningMsg, QStringLiteral("two"));
        closeLogFiles();
        const QByteArray expected("earlier run\nDebug: one\nWarning: two\n");
        QCOMPARE(contentOf(copy), expected);
        QCOMPARE(logContent(), expected);
    }

    // The file is opened once: a link put in its place afterwards is never written through.
    void openedOnce()
    {
#ifdef Q_OS_WIN
        QSKIP("An open log cannot be renamed on Windows: it is not shared for deletion");
#else
        QTemporaryDir elsewhere;
        QVERIFY(elsewhere.isValid());
        const QString target = elsewhere.filePath(QStringLiteral("profile"));
        QVERIFY(writeFile(target, "protected\n"));
        // The first message opens the log; everything after this goes through that open file.
        log(QtDebugMsg, QStringLiteral("before"));
        const QString moved = logPath() + QStringLiteral(".old");
        QVERIFY(QFile::rename(logPath(), moved));
        // A link now stands at the log's path, but the handler must keep writing to the file it
        // already holds.
        QVERIFY(QFile::link(target, logPath()));
        log(QtDebugMsg, QStringLiteral("after"));
        closeLogFiles();
        QCOMPARE(contentOf(target), QByteArray("protected\n"));
        // The renamed file holds both lines, showing the second went to the open file and not
        // through the new link.
        QCOMPARE(contentOf(moved), QByteArray("Debug: before\nDebug: after\n"));
        QVERIFY(QFile::remove(logPath()));
#endif
    }

    // A full disk: reported once, and later lines are written once there is room again.
    void failedWriteReportedOnce()
    {
#ifdef Q_OS_WIN
        QSKIP("The file size limit that plays a full disk is a Unix one");
#else
        // Large enough that the report itself fits under the limit on standard error's file.
        QVERIFY(writeFile(logPath(), QByteArray(64 * 1024, 'o') + '\n'));
        log(QtDebugMsg, QStringLiteral("fits"));
        // The size after "fits" becomes the limit, so the next append would exceed it.
        const qint64 size = QFileInfo(logPath()).size();

        rlimit original;
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &original), 0);
        // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the
        // process.
        const auto previousSignal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit full = original;
        full.rlim_cur = rlim_t(size);
        QByteArray errors;
        {
            StandardErrorCapture capture;
            // Set inside the capture, so the failure report lands in the capture file, which is
            // far smaller than the limit.
            QCOMPARE(::setrlimit(RLIMIT_FSIZE, &full), 0);
            log(QtDebugMsg, QStringLiteral("lost"));
            log(QtDebugMsg, QStringLiteral("lost too"));
            ::setrlimit(RLIMIT_FSIZE, &original);
            errors = capture.text();
        }
        // The previous handler is restored so later tests in the process are not affected.
        std::signal(SIGXFSZ, previousSignal);
        log(QtDebugMsg, QStringLiteral("room again"));
        closeLogFiles();

        // Two failed lines must give one report, and the report names the log's path.
        QCOMPARE(errors.count("Cannot write to the log file "), 1);
        QVERIFY2(errors.contains(QFile::encodeName(logPath())), errors.constData());
        // The two lines written during the limit are absent, and the line after it follows "fits"
        // directly.
        QVERIFY(logContent().endsWith("\nDebug: fits\nDebug: room again\n"));
#endif
    }

    void unusableHomeIsHarmless_data()
    {
        QTest::addColumn<QString>("folder");
        // An empty folder column marks the row where a folder stands at the log's path instead of
        // a missing home.
        QTest::newRow("missing folder") << QStringLiteral("missing/folder");
        QTest::newRow("log is a folder") << QString();
    }
    void unusableHomeIsHarmless()
    {
        QFETCH(QString, folder);
        if (folder.isEmpty()) {
            QVERIFY(QDir().mkpath(logPath()));
        } else {
#ifdef Q_OS_WIN
            QSKIP(
                "The home folder of a Windows process is its profile, not an environment variable");
#else
            // HOME points to a folder that does not exist; cleanup() restores the original value.
            qputenv("HOME", QDir(home.path()).filePath(folder).toLocal8Bit());
#endif
        }
        log(QtWarningMsg, QStringLiteral("lost"));
        // Read before the folder is removed, since removing it changes what stands at the path.
        const bool written = QFileInfo(logPath()).isFile();
        if (folder.isEmpty())
            QDir().rmdir(logPath());
        QVERIFY(!written);
    }
};

// QTEST_GUILESS_MAIN starts a core application only; the handler needs no GUI, and
// applicationPid() works without one.
QTEST_GUILESS_MAIN(TestLogMessageHandler)
#include "tst_logmessagehandler.moc"
