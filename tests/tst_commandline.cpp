/*
 * Checks CommandLine::parse against a table of argument lists. Each parse is turned into a short
 * string of the switches it found and what it ignored, or into "error" when an unattended run must
 * refuse the list. Further cases check three things: the warning a window logs for ignored
 * arguments, asksForQuiet on raw argv before any application object exists, and the header line
 * runHeader writes to open each run's log.
 */
#include "controller/commandline.h"
#include "controller/runheader.h"

#include <QTest>

// The command line: the exact "/uninstall" of the uninstall entry, the unattended switches in any
// letter case; everything else refused by an unattended run and ignored by a window.
class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // "error" for a refused unattended run, or the switches found and what was ignored
        QTest::addColumn<QString>("parsed");
        // An empty list yields an empty string: no switch is set and nothing is ignored.
        QTest::newRow("nothing") << QStringList{} << "";
        QTest::newRow("uninstall") << QStringList{"/uninstall"} << "uninstall";
        QTest::newRow("unattended uninstall")
            << QStringList{"/uninstall", "/quiet"} << "uninstall quiet";
        QTest::newRow("any letter case")
            << QStringList{"/QUIET", "/AllUsers", "/Wait"} << "quiet allusers wait";
        // A number after "/wait=" is kept as waitSeconds, printed here as "wait=N"; a bare "/wait"
        // is rendered as plain "wait" because parse leaves waitSeconds below zero for it.
        QTest::newRow("wait with a limit") << QStringList{"/quiet", "/wait=30"} << "quiet wait=30";
        QTest::newRow("wait for no time") << QStringList{"/wait=0"} << "wait=0";
        // "/wait=5" then "/wait" gives a bare wait: the later switch overwrites the limit set by
        // the earlier one.
        QTest::newRow("the last wait counts") << QStringList{"/wait=5", "/wait"} << "wait";
        QTest::newRow("an uninstall's hand-over copy")
            << QStringList{"/uninstall", "/quiet", "/handedover"} << "uninstall quiet handedover";
        QTest::newRow("log") << QStringList{"/LOG=C:\\logs\\pellmark.log"}
                             << "log=C:\\logs\\pellmark.log";

        // An unattended run refuses what it does not take.
        QTest::newRow("uninstall in capitals, unattended")
            << QStringList{"/quiet", "/UNINSTALL"} << "error";
        // 86401 seconds is one second more than a day, so it lies outside the accepted range.
        QTest::newRow("wait longer than a day") << QStringList{"/quiet", "/wait=86401"} << "error";
        QTest::newRow("negative wait") << QStringList{"/quiet", "/wait=-1"} << "error";
        QTest::newRow("wait with a word") << QStringList{"/wait=soon", "/quiet"} << "error";
        QTest::newRow("wait with a plus") << QStringList{"/quiet", "/wait=+5"} << "error";
        QTest::newRow("log without a path") << QStringList{"/quiet", "/log="} << "error";
        QTest::newRow("unknown switch") << QStringList{"/quiet", "/silent"} << "error";
        // Any argument parse does not take refuses the run, whether "/quiet" comes before or after
        // it.
        QTest::newRow("a plain word, unattended") << QStringList{"install", "/Quiet"} << "error";
        QTest::newRow("a switch with a value it takes none")
            << QStringList{"/quiet", "/allusers=yes"} << "error";

        // A window goes on without it, and knows all of it.
        QTest::newRow("uninstall in capitals") << QStringList{"/UNINSTALL"} << "ignored=/UNINSTALL";
        QTest::newRow("a plain word") << QStringList{"install"} << "ignored=install";
        // Options that are not switches, such as Qt's own "-style fusion", are kept in ignored in
        // the order given and joined here with commas.
        QTest::newRow("uninstall among others")
            << QStringList{"-style", "fusion", "/uninstall", "x"}
            << "uninstall ignored=-style,fusion,x";
        // In a window each bad value is dropped on its own, while the valid "/allusers" among them
        // is still taken.
        QTest::newRow("bad values")
            << QStringList{"/wait=soon", "/log=", "/allusers", "/wait=86401"}
            << "allusers ignored=/wait=soon,/log=,/wait=86401";
        QTest::newRow("quiet with a value it takes none")
            << QStringList{"/quiet=yes", "/uninstall"} << "uninstall ignored=/quiet=yes";
    }
    void parse()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, parsed);
        const CommandLine line =
            CommandLine::parse(QStringList{"pellmark-installer.exe"} + arguments);
        // A refused run must carry both an error text and the Refused mode, not just fail isValid.
        if (parsed == QLatin1String("error")) {
            QVERIFY(!line.isValid());
            QVERIFY(!line.error.isEmpty());
            QCOMPARE(line.mode(), CommandLine::Refused);
            return;
        }
        // In a window the line may be invalid, since a bad value is only ignored there, so
        // validity is required only when quiet is set.
        QVERIFY2(line.isValid() || !line.quiet, qPrintable(line.error));
        QCOMPARE(line.mode(), line.quiet ? CommandLine::Quiet : CommandLine::Window);
        QStringList found;
        if (line.uninstall)
            found << "uninstall";
        if (line.quiet)
            found << "quiet";
        if (line.allUsers)
            found << "allusers";
        if (line.handedOver)
            found << "handedover";
        // A negative waitSeconds is rendered as a bare "wait"; zero or more is rendered with its
        // number.
        if (line.wait)
            found << (line.waitSeconds < 0 ? QStringLiteral("wait")
                                           : QStringLiteral("wait=%1").arg(line.waitSeconds));
        if (!line.logPath.isEmpty())
            found << "log=" + line.logPath;
        if (!line.ignored.isEmpty())
            found << "ignored=" + line.ignored.join(',');
        QCOMPARE(found.join(' '), parsed);
        // ignoredWarning must be non-empty exactly when something was ignored.
        QCOMPARE(line.ignoredWarning().isEmpty(), line.ignored.isEmpty());
    }

    // The one line a window logs names every argument it goes on without.
    void ignoredArgumentsAreNamed()
    {
        const CommandLine line =
            CommandLine::parse({"pellmark-installer.exe", "/UNINSTALL", "/wait=soon", "x y"});
        QCOMPARE(line.mode(), CommandLine::Window);
        QCOMPARE(line.ignoredWarning(),
                 QStringLiteral("Ignoring command-line arguments the installer does not take: "
                                "'/UNINSTALL', '/wait=soon', 'x y'"));
        // The first problem is what an unattended run would report.
        QCOMPARE(line.error, QStringLiteral("Unknown switch '/UNINSTALL'"));
    }

    void quietIsSeenBeforeTheApplication()
    {
        // Writable char arrays, because asksForQuiet takes argv as the process receives it;
        // "/Quiet" checks that the letter case does not matter there either.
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
        // The fixed prefix every expected line shares: time with its offset, process id and user
        // name, as built by runHeader from the values given in runHeaderLine.
        const QString start =
            QStringLiteral("Run 2024-05-02T14:03:11.250+02:00, process 4242, user anna, ");
        QTest::newRow("window install")
            << QStringList{"pellmark-installer"} << start + "install, window: pellmark-installer";
        // Arguments holding a space, including the program path, are put in double quotes; the
        // rest are written as given.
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
        // An offset of 7200 seconds from UTC appears in the header as +02:00.
        const QDateTime when(QDate(2024, 5, 2), QTime(14, 3, 11, 250), Qt::OffsetFromUTC, 7200);
        QCOMPARE(
            runHeader(when, 4242, QStringLiteral("anna"), CommandLine::parse(arguments), arguments),
            line);
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
