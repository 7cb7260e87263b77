#include "logmessagehandler.h"
#include "mainwindow.h"
#include "pellmarkconfig.h"

#include <QApplication>
#include <QDebug>
#include <QFont>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    qInstallMessageHandler(logMessageHandler);
    qDebug() << QStringLiteral("Launching %1 installer %2")
                    .arg(QStringLiteral(PELLMARK_PRODUCT_NAME),
                         QStringLiteral(PELLMARK_PRODUCT_VERSION));

    QFont font(QStringLiteral("Segoe UI"), 11);
    if (!font.exactMatch()) {
        font = QFont();
        font.setPointSize(11);
    }
    QApplication::setFont(font);

    MainWindow window;
    window.show();
    return app.exec();
}
