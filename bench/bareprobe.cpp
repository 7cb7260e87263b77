// The yardstick of the start figure: the least a Qt Widgets program can show, a QMainWindow of
// the installer's size with one picture, built like the installer, with the same paint probe.

#include "paintprobe.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPixmap>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setFixedSize(418, 490);
    auto *picture = new QLabel(&window);
    picture->setPixmap(QPixmap(QStringLiteral(":/bare/picture.png")));
    window.setCentralWidget(picture);
    new PaintProbe(picture);
    window.show();
    return app.exec();
}
