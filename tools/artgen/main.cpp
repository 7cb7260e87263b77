#include "artwork.h"
#include "icofile.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>

#include <utility>
#include <vector>

namespace {

struct ButtonSet
{
    const char *name;
    int width;
    QColor fill;
    const char *caption;
};

using Picture = std::pair<QString, QImage>;

std::vector<Picture> interfacePictures()
{
    using namespace artwork;
    std::vector<Picture> pictures = {
        {QStringLiteral("icon_16"), icon({16, 12})},
        {QStringLiteral("icon_32"), icon({30, 23})},
        {QStringLiteral("icon_48"), icon({44, 34})},
        {QStringLiteral("icon_64"), icon({64, 64})},
        {QStringLiteral("icon_128"), icon({128, 128})},
        {QStringLiteral("icon_256"), icon({256, 256})},
        {QStringLiteral("icon_512"), icon({511, 512})},
        {QStringLiteral("icon_regular"), wordmark({316, 57}, Qt::black)},
        {QStringLiteral("progress_bg"), progressTrack({198, 14})},
        {QStringLiteral("progress_1"), progressFill({15, 14})},
        {QStringLiteral("progress_2"), progressFill({105, 14})},
        {QStringLiteral("progress_3"), progressFill({198, 14})},
        {QStringLiteral("tick"), tick({113, 113})},
        {QStringLiteral("icon_sad_big"), noEntry({136, 136})},
        {QStringLiteral("note"), magnifier({129, 130})},
    };

    const ButtonSet pills[] = {
        {"install", 163, green(), "INSTALL NOW"},    {"uninstall", 203, red(), "UNINSTALL"},
        {"start", 243, green(), "START PHOTOSHOP"},  {"quit", 203, red(), "QUIT INSTALLER"},
        {"findps", 203, orange(), "FIND PHOTOSHOP"},
    };
    for (const ButtonSet &set : pills) {
        const QString name = QStringLiteral("button_") + QLatin1String(set.name);
        const QString caption = QLatin1String(set.caption);
        const QSize size(set.width, 43);
        pictures.emplace_back(name, pill(size, set.fill, caption));
        pictures.emplace_back(name + QStringLiteral("_hover"),
                              pill(size, shade(set.fill, 0.9), caption));
        pictures.emplace_back(name + QStringLiteral("_active"),
                              pill(size, shade(set.fill, 0.8), caption));
    }

    const QString manual = QStringLiteral("Select Photoshop manually");
    pictures.emplace_back(QStringLiteral("button_manual"),
                          link({172, 16}, manual, QColor(135, 135, 135)));
    pictures.emplace_back(QStringLiteral("button_manual_hover"), link({172, 16}, manual, green()));
    pictures.emplace_back(QStringLiteral("button_manual_active"),
                          link({171, 14}, manual, shade(green(), 0.8)));
    return pictures;
}

std::vector<Picture> panelPictures()
{
    using namespace artwork;
    return {
        {QStringLiteral("icons/nib_dark"), nib({23, 23}, QColor(64, 64, 64))},
        {QStringLiteral("icons/nib_light"), nib({23, 23}, QColor(214, 214, 214))},
        {QStringLiteral("img/logo"), icon({32, 32})},
        {QStringLiteral("img/wordmark_dark"), wordmark({112, 24}, QColor(34, 34, 34))},
        {QStringLiteral("img/wordmark_light"), wordmark({112, 24}, QColor(240, 240, 240))},
    };
}

bool savePictures(const QDir &folder, const std::vector<Picture> &pictures)
{
    bool ok = true;
    for (const Picture &picture : pictures) {
        const QString path = folder.filePath(picture.first + QStringLiteral(".png"));
        QDir().mkpath(QFileInfo(path).path());
        if (!picture.second.convertToFormat(QImage::Format_ARGB32).save(path, "PNG")) {
            qCritical() << QStringLiteral("Unable to write %1").arg(path);
            ok = false;
        }
    }
    return ok;
}

} // namespace

int main(int argc, char *argv[])
{
    // Drawing needs fonts, not a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList arguments = QGuiApplication::arguments();
    if (arguments.size() != 2 || !QDir(arguments.at(1)).exists(QStringLiteral("resources"))) {
        qCritical() << QStringLiteral("Usage: pellmark-artgen REPOSITORY_ROOT");
        return 2;
    }
    const QDir root(arguments.at(1));

    bool ok =
        savePictures(QDir(root.filePath(QStringLiteral("resources/multiplatform/assets/img"))),
                     interfacePictures());
    ok = savePictures(
             QDir(root.filePath(QStringLiteral("resources/multiplatform/extension/common"))),
             panelPictures()) &&
         ok;

    IcoFile ico;
    for (int side : {16, 32, 48, 64, 128, 256})
        ico.addImage(artwork::icon({side, side}));
    const QString icoPath = root.filePath(QStringLiteral("resources/windows/pellmark.ico"));
    QDir().mkpath(QFileInfo(icoPath).path());
    ok = ico.save(icoPath) && ok;

    if (ok)
        qDebug() << QStringLiteral("Artwork written below %1").arg(root.absolutePath());
    return ok ? 0 : 1;
}
