#include "app/highdpi.h"
#include "opaquehits.h"
#include "samplepages.h"
#include "scenemouse.h"
#include "scenerenderer.h"
#include "scenes/basescene.h"
#include "scenes/button.h"
#include "screenscale.h"

#include <QApplication>
#include <QDir>
#include <QGraphicsScene>
#include <QMap>
#include <QPainter>
#include <QTest>

#include <algorithm>
#include <memory>

namespace {
const QString pictureFolder = QStringLiteral(":/multiplatform/assets/img/");

QImage argb(const QPixmap &pixmap)
{
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
}

// The name of the 1x picture whose @2x twin pixmap shows, or an empty name. The twins are
// loaded as pixmaps too, so both sides make the same round trip.
QString twinOf(const QPixmap &pixmap)
{
    static QMap<QString, QImage> twins;
    if (twins.isEmpty()) {
        const QStringList files = QDir(pictureFolder).entryList({QStringLiteral("*@2x.png")});
        for (const QString &file : files)
            twins.insert(file.chopped(7), argb(QPixmap(pictureFolder + file)));
    }
    const QImage shown = argb(pixmap);
    for (auto it = twins.cbegin(); it != twins.cend(); ++it) {
        if (it.value() == shown)
            return it.key();
    }
    return QString();
}

// The largest difference of a colour channel between the two images within pixels.
int largestDifference(const QImage &one, const QImage &other, const QRect &pixels)
{
    int worst = 0;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
            const QRgb a = one.pixel(x, y);
            const QRgb b = other.pixel(x, y);
            worst = std::max({worst, qAbs(qRed(a) - qRed(b)), qAbs(qGreen(a) - qGreen(b)),
                              qAbs(qBlue(a) - qBlue(b))});
        }
    }
    return worst;
}

QSizeF singleSize(const QString &name)
{
    return QImage(pictureFolder + name + QStringLiteral(".png")).size();
}
} // namespace

// The pages on a screen above 100 %: the same layout in logical pixels, every picture drawn
// from its @2x twin, pixel for pixel at 200 % (the default) and smoothly scaled down at 125 to
// 175 % (the first argument: a scale factor or a DPI).
class TestHighDpi : public QObject
{
    Q_OBJECT

public:
    explicit TestHighDpi(const ScreenScale &screen)
        : screen(screen)
    {}

private slots:
    void initTestCase() { qInfo() << "Screen at" << screen.describe(); }

    void screenIsAtTheScale() { QCOMPARE(qApp->devicePixelRatio(), screen.scale()); }

    void picturesComeFromTheirTwins_data()
    {
        QTest::addColumn<QString>("page");
        const QStringList names = SamplePages::names();
        for (const QString &name : names)
            QTest::newRow(qPrintable(name)) << name;
    }
    void picturesComeFromTheirTwins()
    {
        QFETCH(QString, page);
        std::unique_ptr<BaseScene> scene(SamplePages::make(page));
        QVERIFY(scene);
        int pictures = 0;
        const QList<QGraphicsItem *> items = scene->items();
        for (QGraphicsItem *item : items) {
            auto *picture = dynamic_cast<Pixmap *>(item);
            // The progress fill before its first step is the only item without a picture.
            if (!picture || picture->pixmap().isNull())
                continue;
            ++pictures;
            const QPixmap pixmap = picture->pixmap();
            const QString name = twinOf(pixmap);
            QVERIFY2(!name.isEmpty(), qPrintable(describe(picture)));
            QCOMPARE(pixmap.devicePixelRatio(), 2.0);
            const QSizeF single = singleSize(name);
            QCOMPARE(QSizeF(pixmap.size()), single * 2);
            // Placed and sized in logical pixels, as the 1x picture would be.
            QCOMPARE(picture->boundingRect().size(), single);
            if (auto *button = dynamic_cast<Button *>(picture)) {
                QCOMPARE(button->offset(), QPointF(-(int(single.width()) / 2), 0));
                QCOMPARE(button->x(), 0.0);
            } else if (name.startsWith(QLatin1String("progress_")) &&
                       name != QLatin1String("progress_bg")) {
                // The fill grows from the bar's left end.
                QCOMPARE(picture->x(), -99.0);
            } else {
                QCOMPARE(picture->x(), qreal(int(-(single.width() * 0.5))));
            }
        }
        QVERIFY(pictures > 0);
    }

    // A page drawn at 200 % is 836 x 980 pixels, and each picture in it is its @2x twin as
    // it stands: not the 1x picture scaled up.
    void pagesAreDrawnSharp_data()
    {
        if (screen.scale() != 2.0)
            QSKIP("Pixel for pixel at 200 % only");
        picturesComeFromTheirTwins_data();
    }
    void pagesAreDrawnSharp()
    {
        QFETCH(QString, page);
        std::unique_ptr<BaseScene> scene(SamplePages::make(page));
        const QImage drawn = renderScene(scene.get());
        QCOMPARE(drawn.size(), QSize(836, 980));
        QCOMPARE(drawn.devicePixelRatio(), 2.0);

        int compared = 0;
        const QList<QGraphicsItem *> items = scene->items();
        for (QGraphicsItem *item : items) {
            auto *picture = dynamic_cast<Pixmap *>(item);
            if (!picture || picture->pixmap().isNull() || !picture->isVisible())
                continue;
            // Only a picture that nothing else covers shows as it is.
            const QRectF area = picture->sceneBoundingRect();
            if (scene->items(area, Qt::IntersectsItemBoundingRect).size() != 1)
                continue;
            const QRect pixels((area.topLeft() + QPointF(209, 0)).toPoint() * 2,
                               picture->pixmap().size());
            // The twin drawn 1:1 on the page's white, through a painter like the view's.
            QImage expected(pixels.size(), drawn.format());
            expected.fill(Qt::white);
            {
                QPixmap twin = picture->pixmap();
                twin.setDevicePixelRatio(1);
                QPainter painter(&expected);
                painter.drawPixmap(0, 0, twin);
            }
            QImage shown = drawn.copy(pixels);
            shown.setDevicePixelRatio(1);
            QVERIFY2(shown == expected, qPrintable(describe(picture)));
            ++compared;
        }
        QVERIFY(compared > 0);
    }

    // At 125 to 175 % each picture is its @2x twin scaled down smoothly, as a painter that
    // smooths pixmaps draws it there: no pixel of the twin picked and others dropped.
    void pagesAreDrawnSmooth_data()
    {
        if (screen.scale() <= 1.0 || screen.scale() == 2.0)
            QSKIP("Scaled down between 100 % and 200 % only");
        picturesComeFromTheirTwins_data();
    }
    void pagesAreDrawnSmooth()
    {
        const qreal scale = screen.scale();
        QFETCH(QString, page);
        std::unique_ptr<BaseScene> scene(SamplePages::make(page));
        const QImage drawn = renderScene(scene.get());
        QCOMPARE(drawn.size(), QSize(qRound(418 * scale), qRound(490 * scale)));

        int compared = 0;
        const QList<QGraphicsItem *> items = scene->items();
        for (QGraphicsItem *item : items) {
            auto *picture = dynamic_cast<Pixmap *>(item);
            if (!picture || picture->pixmap().isNull() || !picture->isVisible())
                continue;
            const QRectF area = picture->sceneBoundingRect();
            if (scene->items(area, Qt::IntersectsItemBoundingRect).size() != 1)
                continue;
            // The twin drawn where the view draws it, on the page's white.
            QImage expected(drawn.size(), QImage::Format_ARGB32_Premultiplied);
            expected.fill(Qt::white);
            {
                QPainter painter(&expected);
                painter.setRenderHint(QPainter::SmoothPixmapTransform);
                painter.scale(scale, scale);
                painter.translate(209, 0);
                painter.drawPixmap(picture->mapToScene(picture->offset()), picture->pixmap());
            }
            const QRect pixels = QRectF((area.left() + 209) * scale, area.top() * scale,
                                        area.width() * scale, area.height() * scale)
                                     .toAlignedRect();
            // Picked pixels differ by 80 levels and more at the edges; smoothing paths of
            // different processors by a few.
            const int worst = largestDifference(drawn, expected, pixels);
            QVERIFY2(worst <= 16, qPrintable(QStringLiteral("%1 differs by up to %2 levels")
                                                 .arg(describe(picture))
                                                 .arg(worst)));
            ++compared;
        }
        QVERIFY(compared > 0);
    }

    // Hit testing still follows the opaque pixels of the picture shown, each @2x pixel
    // covering a quarter of a logical one.
    void hitTestingFollowsOpaquePixels_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("pressed");
        for (const char *name : {"install", "uninstall", "manual", "start", "quit", "findps"})
            QTest::newRow(name) << QString::fromLatin1(name) << false;
        QTest::newRow("manual, pressed") << QStringLiteral("manual") << true;
    }
    void hitTestingFollowsOpaquePixels()
    {
        QFETCH(QString, name);
        QFETCH(bool, pressed);
        QGraphicsScene scene;
        auto *button = new Button(name, &scene);
        button->setPos(0, 380);
        if (pressed)
            SceneMouse(&scene).press(SceneMouse::pointOn(button));
        QString failure;
        QVERIFY2(OpaqueHits::check(button, 2.0, &failure), qPrintable(failure));
    }

private:
    const ScreenScale &screen;

    static QString describe(const Pixmap *picture)
    {
        return QStringLiteral("picture at %1,%2, %3 x %4 pixels")
            .arg(picture->x())
            .arg(picture->y())
            .arg(picture->pixmap().width())
            .arg(picture->pixmap().height());
    }
};

int main(int argc, char *argv[])
{
    const ScreenScale screen(&argc, argv, "2");
    QApplication app(argc, argv);
    TestHighDpi test(screen);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_highdpi.moc"
