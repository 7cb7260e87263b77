#include "logmessagehandler.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <vector>

// Log file lines: format, appending, threads and unusable homes.
class TestLogMessageHandler : public QObject
{
    Q_OBJECT

private:
    QString logPath() const
    {
        return QDir(QDir::homePath()).filePath(QStringLiteral("corvane-install.log"));
    }
    QByteArray logContent() const
    {
        QFile file(logPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void log(QtMsgType type, const QString &message)
    {
        logMessageHandler(type, QMessageLogContext(), message);
    }

    QByteArray originalHome;
    QTemporaryDir home;

private slots:
    void init()
    {
#ifndef Q_OS_WIN
        // The home folder is read for every message; each test gets an empty one.
        originalHome = qgetenv("HOME");
        QVERIFY(home.isValid());
        QFile::remove(QDir(home.path()).filePath(QStringLiteral("corvane-install.log")));
        qputenv("HOME", home.path().toLocal8Bit());
#endif
        QFile::remove(logPath());
    }
    void cleanup()
    {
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
        QCOMPARE(logContent(), line.toUtf8() + '\n');
    }

    void appendsAcrossRuns()
    {
        log(QtDebugMsg, QStringLiteral("\"Launching Pellmark installer 1.1.1\""));
        log(QtWarningMsg, QStringLiteral("\"first run\""));
        log(QtDebugMsg, QStringLiteral("\"Launching Pellmark installer 1.1.1\""));
        QCOMPARE(logContent(), QByteArray("Debug: \"Launching Pellmark installer 1.1.1\"\n"
                                          "Warning: \"first run\"\n"
                                          "Debug: \"Launching Pellmark installer 1.1.1\"\n"));
    }

    void multiLineMessageKeepsOnePrefix()
    {
        log(QtCriticalMsg, QStringLiteral("first\nsecond"));
        QCOMPARE(logContent(), QByteArray("Critical: first\nsecond\n"));
    }

    void writesUtf8()
    {
        const QString path = QStringLiteral("C:/Users/Zoë/AppData/Roaming/Adobe/日本");
        log(QtDebugMsg, path);
        QCOMPARE(logContent(), QByteArray("Debug: ") + path.toUtf8() + '\n');
        QVERIFY(!logContent().contains('\r'));
    }

    void concurrentLinesStayWhole()
    {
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
            QVERIFY(worker->wait(60000));
            delete worker;
        }

        const QList<QByteArray> lines = logContent().split('\n');
        QCOMPARE(lines.size(), threads * messages + 1);
        QVERIFY(lines.last().isEmpty());
        const QRegularExpression whole(QStringLiteral("^Debug: thread \\d+ message \\d+ x{300}$"));
        for (int i = 0; i < lines.size() - 1; ++i)
            QVERIFY2(whole.match(QString::fromUtf8(lines.at(i))).hasMatch(),
                     lines.at(i).constData());
    }

    void unusableHomeIsHarmless_data()
    {
        QTest::addColumn<QString>("folder");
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
            qputenv("HOME", QDir(home.path()).filePath(folder).toLocal8Bit());
#endif
        }
        log(QtWarningMsg, QStringLiteral("lost"));
        const bool written = QFileInfo(logPath()).isFile();
        if (folder.isEmpty())
            QDir().rmdir(logPath());
        QVERIFY(!written);
    }
};

QTEST_GUILESS_MAIN(TestLogMessageHandler)
#include "tst_logmessagehandler.moc"
