// Writes a picture of every page of the installer, as the window shows it, to a folder:
//   pellmark-render-pages [FOLDER]   (default: "pages")
// With QT_SCALE_FACTOR=2 the pictures are those of a screen at 200 %: 836 x 980 pixels.

#include "app/applicationfont.h"
#include "app/highdpi.h"
#include "samplepages.h"
#include "scenerenderer.h"
#include "scenes/basescene.h"

#include <QApplication>
#include <QDebug>
#include <QDir>

#include <memory>

int main(int argc, char *argv[])
{
    // Pictures need no screen.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    enableHighDpiScaling();
    QApplication app(argc, argv);
    // The installer's font, as the window gets it.
    QApplication::setFont(applicationFont());

    const QStringList arguments = QCoreApplication::arguments();
    const QDir folder(arguments.value(1, QStringLiteral("pages")));
    if (!folder.mkpath(QStringLiteral("."))) {
        qCritical() << QStringLiteral("Unable to create %1").arg(folder.path());
        return 1;
    }
    const QStringList names = SamplePages::names();
    for (const QString &name : names) {
        std::unique_ptr<BaseScene> page(SamplePages::make(name));
        const QString path = folder.filePath(name + QStringLiteral(".png"));
        if (!renderScene(page.get()).save(path)) {
            qCritical() << QStringLiteral("Unable to write %1").arg(path);
            return 1;
        }
        qDebug() << QStringLiteral("Wrote %1").arg(path);
    }
    return 0;
}
