// The installer's own start (the steps of src/app/main.cpp, with the same libraries and
// resources) with a probe that reports when the first page has been painted.

#include "app/applicationfont.h"
#include "app/logmessagehandler.h"
#include "controller/mainwindow.h"
#include "paintprobe.h"
#include "pellmarkconfig.h"
#include "platform/machine.h"
#include "platform/wine/installworker.h"
#include "platform/wine/photoshoputil.h"

#include <QApplication>
#include <QDebug>
#include <QGraphicsView>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    qInstallMessageHandler(logMessageHandler);
    qDebug() << QStringLiteral("Launching %1 installer %2")
                    .arg(QStringLiteral(PELLMARK_PRODUCT_NAME),
                         QStringLiteral(PELLMARK_PRODUCT_VERSION));

    QApplication::setFont(applicationFont());

    const Machine machine(Machine::fromEnvironment()); // as the installer opens it
    MainWindow window(QCoreApplication::arguments(), machine.newPhotoshopUtil(),
                      machine.newPhotoshopUtil(), machine.newInstallWorker());
    new PaintProbe(window.view->viewport());
    window.show();
    return app.exec();
}
