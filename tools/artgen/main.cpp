#include "artwork.h"
#include "icofile.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>

#include <functional>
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
// A picture of the pages, drawn at a scale.
using Drawing = std::pair<QString, std::function<QImage(int scale)>>;

// The window icon already comes in sizes up to 256 pixels, so it needs no @2x files.
std::vector<Picture> iconPictures()
{
    using artwork::icon;
    return {
        {QStringLiteral("icon_16"), icon({16, 12})},
        {QStringLiteral("icon_32"), icon({30, 23})},
        {QStringLiteral("icon_48"), icon({44, 34})},
        {QStringLiteral("icon_64"), icon({64, 64})},
        {QStringLiteral("icon_128"), icon({128, 128})},
        {QStringLiteral("icon_256"), icon({256, 256})},
        {QStringLiteral("icon_512"), icon({511, 512})},
    };
}

std::vector<Drawing> pageDrawings()
{
    using namespace artwork;
    std::vector<Drawing> drawings = {
        {QStringLiteral("icon_regular"),
         [](int s) {
             return wordmark({316, 57}, Qt::black, s);
         }},
        {QStringLiteral("progress_bg"),
         [](int s) {
             return progressTrack({198, 14}, s);
         }},
        {QStringLiteral("progress_1"),
         [](int s) {
             return progressFill({15, 14}, s);
         }},
        {QStringLiteral("progress_2"),
         [](int s) {
             return progressFill({105, 14}, s);
         }},
        {QStringLiteral("progress_3"),
         [](int s) {
             return progressFill({198, 14}, s);
         }},
        {QStringLiteral("tick"),
         [](int s) {
             return tick({113, 113}, s);
         }},
        {QStringLiteral("icon_sad_big"),
         [](int s) {
             return noEntry({136, 136}, s);
         }},
        {QStringLiteral("note"),
         [](int s) {
             return magnifier({129, 130}, s);
         }},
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
        const QColor fill = set.fill;
        drawings.emplace_back(name, [=](int s) { return pill(size, fill, caption, s); });
        drawings.emplace_back(name + QStringLiteral("_hover"),
                              [=](int s) { return pill(size, shade(fill, 0.9), caption, s); });
        drawings.emplace_back(name + QStringLiteral("_active"),
                              [=](int s) { return pill(size, shade(fill, 0.8), caption, s); });
    }

    const QString manual = QStringLiteral("Select Photoshop manually");
    drawings.emplace_back(QStringLiteral("button_manual"), [=](int s) {
        return link({172, 16}, manual, QColor(135, 135, 135), s);
    });
    drawings.emplace_back(QStringLiteral("button_manual_hover"), [=](int s) {
        return link({172, 16}, manual, green(), s);
    });
    drawings.emplace_back(QStringLiteral("button_manual_active"), [=](int s) {
        return link({171, 14}, manual, shade(green(), 0.8), s);
    });
    return drawings;
}

// Every picture of the pages also as NAME@2x: the same drawing at twice the pixels, which Qt
// picks on screens scaled above 100 %.
std::vector<Picture> interfacePictures()
{
    std::vector<Picture> pictures = iconPictures();
    for (const Drawing &drawing : pageDrawings()) {
        pictures.emplace_back(drawing.first, drawing.second(1));
        pictures.emplace_back(drawing.first + QStringLiteral("@2x"), drawing.second(2));
    }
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
