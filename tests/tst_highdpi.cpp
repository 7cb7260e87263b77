#include "app/highdpi.h"
#include "opaquehits.h"
#include "samplepages.h"
#include "scenemouse.h"
#include "scenerenderer.h"
#include "scenes/basescene.h"
#include "scenes/button.h"

#include <QApplication>
#include <QDir>
#include <QGraphicsScene>
#include <QMap>
#include <QPainter>
#include <QTest>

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

QSizeF singleSize(const QString &name)
{
    return QImage(pictureFolder + name + QStringLiteral(".png")).size();
}
} // namespace

// The pages on a screen at 200 %: the same layout in logical pixels, every picture drawn from
// its @2x twin pixel for pixel.
class TestHighDpi : public QObject
{
    Q_OBJECT

private slots:
    void screenIsAtTwo() { QCOMPARE(qApp->devicePixelRatio(), 2.0); }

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
    void pagesAreDrawnSharp_data() { picturesComeFromTheirTwins_data(); }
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
    // A screen at 200 %, set here: Wine hands no QT_ variable to a Windows program.
    qputenv("QT_SCALE_FACTOR", "2");
    enableHighDpiScaling();
    QApplication app(argc, argv);
    TestHighDpi test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_highdpi.moc"
