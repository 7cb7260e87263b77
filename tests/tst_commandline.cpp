#include "commandline.h"
#include "runheader.h"

#include <QTest>

// The command line: the exact "/uninstall" of the uninstall entry, the unattended switches in any
// letter case, and everything else refused.
class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("parsed"); // "error" or the switches found
        QTest::newRow("nothing") << QStringList{} << "";
        QTest::newRow("uninstall") << QStringList{"/uninstall"} << "uninstall";
        QTest::newRow("uninstall in capitals") << QStringList{"/UNINSTALL"} << "error";
        QTest::newRow("unattended uninstall")
            << QStringList{"/uninstall", "/quiet"} << "uninstall quiet";
        QTest::newRow("any letter case")
            << QStringList{"/QUIET", "/AllUsers", "/Wait"} << "quiet allusers wait";
        QTest::newRow("wait with a limit") << QStringList{"/quiet", "/wait=30"} << "quiet wait=30";
        QTest::newRow("wait for no time") << QStringList{"/wait=0"} << "wait=0";
        QTest::newRow("the last wait counts") << QStringList{"/wait=5", "/wait"} << "wait";
        QTest::newRow("wait longer than a day") << QStringList{"/wait=86401"} << "error";
        QTest::newRow("negative wait") << QStringList{"/wait=-1"} << "error";
        QTest::newRow("wait with a word") << QStringList{"/wait=soon"} << "error";
        QTest::newRow("wait with a plus") << QStringList{"/wait=+5"} << "error";
        QTest::newRow("log") << QStringList{"/LOG=C:\\logs\\pellmark.log"}
                             << "log=C:\\logs\\pellmark.log";
        QTest::newRow("log without a path") << QStringList{"/log="} << "error";
        QTest::newRow("unknown switch") << QStringList{"/quiet", "/silent"} << "error";
        QTest::newRow("a plain word") << QStringList{"install"} << "error";
        QTest::newRow("a switch with a value it takes none")
            << QStringList{"/quiet=yes"} << "error";
    }
    void parse()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, parsed);
        const CommandLine line =
            CommandLine::parse(QStringList{"pellmark-installer.exe"} + arguments);
        if (parsed == QLatin1String("error")) {
            QVERIFY(!line.isValid());
            QVERIFY(!line.error.isEmpty());
            return;
        }
        QVERIFY2(line.isValid(), qPrintable(line.error));
        QStringList found;
        if (line.uninstall)
            found << "uninstall";
        if (line.quiet)
            found << "quiet";
        if (line.allUsers)
            found << "allusers";
        if (line.wait)
            found << (line.waitSeconds < 0 ? QStringLiteral("wait")
                                           : QStringLiteral("wait=%1").arg(line.waitSeconds));
        if (!line.logPath.isEmpty())
            found << "log=" + line.logPath;
        QCOMPARE(found.join(' '), parsed);
    }

    void quietIsSeenBeforeTheApplication()
    {
        char program[] = "pellmark-installer";
        char uninstall[] = "/uninstall";
        char quiet[] = "/Quiet";
        char *withQuiet[] = {program, uninstall, quiet};
        char *withoutQuiet[] = {program, uninstall};
        QVERIFY(CommandLine::asksForQuiet(3, withQuiet));
        QVERIFY(!CommandLine::asksForQuiet(2, withoutQuiet));
    }

    // The line that opens every run in the log.
    void runHeaderLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("line");
        const QString start =
            QStringLiteral("Run 2024-05-02T14:03:11.250+02:00, process 4242, user anna, ");
        QTest::newRow("window install")
            << QStringList{"pellmark-installer"} << start + "install, window: pellmark-installer";
        QTest::newRow("quiet uninstall")
            << QStringList{"C:\\Program Data\\uninstall.exe", "/uninstall", "/QUIET",
                           "/log=a b.log"}
            << start + "uninstall, quiet: \"C:\\Program Data\\uninstall.exe\" /uninstall /QUIET "
                       "\"/log=a b.log\"";
    }
    void runHeaderLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, line);
        const QDateTime when(QDate(2024, 5, 2), QTime(14, 3, 11, 250), Qt::OffsetFromUTC, 7200);
        QCOMPARE(
            runHeader(when, 4242, QStringLiteral("anna"), CommandLine::parse(arguments), arguments),
            line);
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
