#include "applicationfont.h"
#include "highdpi.h"
#include "logmessagehandler.h"
#include "mainwindow.h"
#include "pellmarkconfig.h"

#include <QApplication>
#include <QDebug>

int main(int argc, char *argv[])
{
    enableHighDpiScaling();
    QApplication app(argc, argv);
    qInstallMessageHandler(logMessageHandler);
    qDebug() << QStringLiteral("Launching %1 installer %2")
                    .arg(QStringLiteral(PELLMARK_PRODUCT_NAME),
                         QStringLiteral(PELLMARK_PRODUCT_VERSION));

    QApplication::setFont(applicationFont());

    MainWindow window;
    window.show();
    return app.exec();
}
