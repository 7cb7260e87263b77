// The yardstick of the start figure: the least a Qt Widgets program can show that looks like
// the installer's first page, a QMainWindow of the installer's size with one picture and one
// line of text in the application font (set as the installer sets it, so both pay for the font
// set-up), built like the installer, with the same paint probe.

#include "app/applicationfont.h"
#include "paintprobe.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPixmap>
#include <QVBoxLayout>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setFont(applicationFont());
    QMainWindow window;
    window.setFixedSize(418, 490);
    auto *page = new QWidget(&window);
    auto *layout = new QVBoxLayout(page);
    auto *picture = new QLabel(page);
    picture->setPixmap(QPixmap(QStringLiteral(":/bare/picture.png")));
    layout->addWidget(picture);
    layout->addWidget(new QLabel(QStringLiteral("Pellmark for Adobe Photoshop CC"), page));
    window.setCentralWidget(page);
    new PaintProbe(page);
    window.show();
    return app.exec();
}
