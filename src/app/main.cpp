#include "app/applicationfont.h"
#include "app/highdpi.h"
#include "app/logmessagehandler.h"
#include "controller/commandline.h"
#include "controller/mainwindow.h"
#include "controller/quietrun.h"
#include "controller/runheader.h"
#include "install/baseinstallworker.h"
#include "install/handover.h"
#include "pellmarkconfig.h"
#include "platform/machine.h"
#include "system/display.h"
#include "system/safefolder.h"

#include <QApplication>
#include <QDebug>
#include <QTextStream>

#include <memory>

int main(int argc, char *argv[])
{
    // Who owns the machine's folders, as this system shows it: chosen here, once.
    SafeFolder::setOwnerPolicy(SafeFolder::systemOwnerPolicy());
    QStringList localArguments;
    for (int i = 0; i < argc; ++i)
        localArguments.append(QString::fromLocal8Bit(argv[i]));
    // An unattended run needs no display.
    std::unique_ptr<QCoreApplication> app;
    if (CommandLine::asksForQuiet(argc, argv)) {
        app = std::make_unique<QCoreApplication>(argc, argv);
    } else {
        // Qt would end the process with an abort; this says what to do instead.
        const QString noDisplay = missingDisplay();
        if (!noDisplay.isEmpty()) {
            QTextStream(stderr) << noDisplay << Qt::endl;
            qInstallMessageHandler(logMessageHandler);
            qDebug() << runHeader(CommandLine::parse(localArguments), localArguments);
            qCritical() << noDisplay;
            return 1;
        }
        // An uninstall may hand over to a copy before it shows anything: the window's
        // application (the display's connection, fonts, styles) is built only when it stays.
        const CommandLine early = CommandLine::parse(localArguments);
        if (early.uninstall && !early.handedOver) {
            app = std::make_unique<QCoreApplication>(argc, argv);
        } else {
            enableHighDpiScaling();
            app = std::make_unique<QApplication>(argc, argv);
        }
    }
    qInstallMessageHandler(logMessageHandler);

    CommandLine options = CommandLine::parse(QCoreApplication::arguments());
    QString logCopyError;
    const bool logCopyUsable = setLogCopyPath(options.logPath, &logCopyError);
    qDebug() << runHeader(options, QCoreApplication::arguments());
    qDebug() << QStringLiteral("Launching %1 installer %2")
                    .arg(QStringLiteral(PELLMARK_PRODUCT_NAME),
                         QStringLiteral(PELLMARK_PRODUCT_VERSION));
    if (options.mode() == CommandLine::Refused) {
        qCritical() << options.error;
        qCritical() << CommandLine::usage();
        QTextStream(stderr) << options.error << Qt::endl << CommandLine::usage() << Qt::endl;
        return QuietRun::finish(options.uninstall, QuietRun::BadCommandLine,
                                QStringLiteral("bad command line"));
    }
    // An unattended run must not go unrecorded where it was told to log; a window shows itself.
    if (!logCopyUsable) {
        qCritical() << logCopyError;
        if (options.quiet)
            return QuietRun::finish(options.uninstall, QuietRun::BadCommandLine,
                                    QStringLiteral("the /log file cannot be used"));
    }

    // A machine named wrongly is no machine to look for Photoshop on: said, as Wine says it.
    const QString environmentRefusal = Machine::environmentRefusal();
    if (!environmentRefusal.isEmpty()) {
        qCritical() << environmentRefusal;
        QTextStream(stderr) << environmentRefusal << Qt::endl;
        return QuietRun::finish(options.uninstall, QuietRun::BadCommandLine,
                                QStringLiteral("the environment names no usable machine"));
    }

    // The machine, opened once: every object of the run acts on this one.
    const Machine machine(Machine::fromEnvironment());
    std::unique_ptr<BaseInstallWorker> worker(machine.newInstallWorker());

    // The data folder's uninstaller cannot remove itself: a copy from the temporary folder
    // uninstalls. Decided before the run lock is taken, which the copy takes; a machine the
    // run may not act on is not touched at all.
    Handover handover;
    bool handedOver = false;
    if (options.uninstall && options.handedOver) {
        handedOver = handover.holdOwnFolder();
    } else if (options.uninstall && worker->machineRefusal().isEmpty()) {
        // A window run waits too, so that what started it learns how the copy ended (1 when
        // the copy could not show its window).
        int copyExitCode = 0;
        if (handover.handOver(worker->dataDir(), QCoreApplication::arguments(), true,
                              &copyExitCode))
            return copyExitCode;
    }
    if (handedOver)
        worker->handover = &handover;
    // Not handed over: the window's own application in place of the one the hand-over used.
    if (options.mode() != CommandLine::Quiet && !qobject_cast<QApplication *>(app.get())) {
        app.reset();
        enableHighDpiScaling();
        app = std::make_unique<QApplication>(argc, argv);
        // Without the options Qt takes for itself ("-style", "-platform"), as a window run has.
        options = CommandLine::parse(QCoreApplication::arguments());
    }

    if (options.mode() == CommandLine::Quiet) {
        int exitCode = 0;
        {
            QuietRun run(options, machine.newPhotoshopUtil(), machine.newPhotoshopUtil(),
                         worker.release());
            exitCode = run.exec();
        }
        handover.removeOwnFolder();
        return exitCode;
    }

    // A window is started by hand or by Windows' list of programs: what it cannot take is
    // named in the log, not a reason to show nothing.
    if (!options.ignored.isEmpty())
        qWarning() << options.ignoredWarning();
    QApplication::setFont(applicationFont());
    int exitCode = 0;
    {
        MainWindow window(QCoreApplication::arguments(), machine.newPhotoshopUtil(),
                          machine.newPhotoshopUtil(), worker.release(), homeLogPath());
        exitCode = window.showOnScreen() ? app->exec() : 1;
        // Support reads where a window run ended, as an unattended run's last line says.
        qDebug() << QStringLiteral("Window %1 ended with exit code %2 on %3")
                        .arg(options.uninstall ? QStringLiteral("uninstall")
                                               : QStringLiteral("install"))
                        .arg(exitCode)
                        .arg(window.shownPage());
    }
    handover.removeOwnFolder();
    return exitCode;
}
