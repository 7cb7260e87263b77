#include "applicationfont.h"
#include "commandline.h"
#include "display.h"
#include "handover.h"
#include "highdpi.h"
#include "installworker.h"
#include "logmessagehandler.h"
#include "mainwindow.h"
#include "pellmarkconfig.h"
#include "photoshoputil.h"
#include "quietrun.h"
#include "runheader.h"

#include <QApplication>
#include <QDebug>
#include <QTextStream>

#include <memory>

int main(int argc, char *argv[])
{
    // An unattended run needs no display.
    std::unique_ptr<QCoreApplication> app;
    if (CommandLine::asksForQuiet(argc, argv)) {
        app = std::make_unique<QCoreApplication>(argc, argv);
    } else {
        // Qt would end the process with an abort; this says what to do instead.
        const QString noDisplay = missingDisplay();
        if (!noDisplay.isEmpty()) {
            QTextStream(stderr) << noDisplay << Qt::endl;
            QStringList arguments;
            for (int i = 0; i < argc; ++i)
                arguments.append(QString::fromLocal8Bit(argv[i]));
            qInstallMessageHandler(logMessageHandler);
            qDebug() << runHeader(CommandLine::parse(arguments), arguments);
            qCritical() << noDisplay;
            return 1;
        }
        enableHighDpiScaling();
        app = std::make_unique<QApplication>(argc, argv);
    }
    qInstallMessageHandler(logMessageHandler);

    const CommandLine options = CommandLine::parse(QCoreApplication::arguments());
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

    // The data folder's uninstaller cannot remove itself: a copy from the temporary folder
    // uninstalls. Decided before the run lock is taken, which the copy takes.
    Handover handover;
    bool handedOver = false;
    if (options.uninstall && options.handedOver) {
        handedOver = handover.holdOwnFolder();
    } else if (options.uninstall) {
        // A window run waits too, so that what started it learns how the copy ended (1 when
        // the copy could not show its window).
        int copyExitCode = 0;
        if (handover.handOver(QCoreApplication::arguments(), true, &copyExitCode))
            return copyExitCode;
    }
    const auto newWorker = [&handover, handedOver] {
        auto *worker = new InstallWorker;
        if (handedOver)
            worker->handover = &handover;
        return worker;
    };

    if (options.mode() == CommandLine::Quiet) {
        int exitCode = 0;
        {
            QuietRun run(options, new PhotoshopUtil, new PhotoshopUtil, newWorker());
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
        MainWindow window(QCoreApplication::arguments(), new PhotoshopUtil, new PhotoshopUtil,
                          newWorker());
        exitCode = window.showOnScreen() ? app->exec() : 1;
    }
    handover.removeOwnFolder();
    return exitCode;
}
