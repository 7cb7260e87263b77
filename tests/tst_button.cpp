#include "opaquehits.h"
#include "scenemouse.h"
#include "scenes/button.h"

#include <QGraphicsScene>
#include <QTest>

namespace {
// Loaded as a pixmap, as the button loads it: a pixmap stores premultiplied pixels, and the
// way back to ARGB32 rounds edge pixels by the CPU's own conversion path.
QImage picture(const QString &name, const QString &suffix)
{
    return QPixmap(QStringLiteral(":/multiplatform/assets/img/button_%1%2.png").arg(name, suffix))
        .toImage()
        .convertToFormat(QImage::Format_ARGB32);
}

QImage shown(const Button *button)
{
    return button->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
}
} // namespace

// The image button: geometry, the picture it shows, and where it can be hit.
class TestButton : public QObject
{
    Q_OBJECT

private slots:
    void geometry_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("normal");
        QTest::addColumn<QSize>("pressed");
        QTest::addColumn<int>("offset");
        QTest::newRow("install") << QStringLiteral("install") << QSize(163, 43) << QSize(163, 43)
                                 << -81;
        QTest::newRow("uninstall")
            << QStringLiteral("uninstall") << QSize(203, 43) << QSize(203, 43) << -101;
        QTest::newRow("manual") << QStringLiteral("manual") << QSize(172, 16) << QSize(171, 14)
                                << -86;
        QTest::newRow("start") << QStringLiteral("start") << QSize(243, 43) << QSize(243, 43)
                               << -121;
        QTest::newRow("quit") << QStringLiteral("quit") << QSize(203, 43) << QSize(203, 43) << -101;
        QTest::newRow("findps") << QStringLiteral("findps") << QSize(203, 43) << QSize(203, 43)
                                << -101;
    }
    void geometry()
    {
        QFETCH(QString, name);
        QFETCH(QSize, normal);
        QFETCH(QSize, pressed);
        QFETCH(int, offset);
        QGraphicsScene scene;
        auto *button = new Button(name, &scene);
        QCOMPARE(button->scene(), &scene);
        QCOMPARE(button->name, name);
        QCOMPARE(button->pixmap().size(), normal);
        QCOMPARE(button->offset(), QPointF(offset, 0));

        // A smaller pressed picture hangs from the same top-left corner.
        SceneMouse(&scene).press(SceneMouse::pointOn(button));
        QCOMPARE(button->pixmap().size(), pressed);
        QCOMPARE(button->offset(), QPointF(offset, 0));
        QCOMPARE(button->sceneBoundingRect(), QRectF(QPointF(offset, 0), QSizeF(pressed)));
    }

    void pictureFollowsThePointer_data()
    {
        QTest::addColumn<int>("mouseButton");
        QTest::newRow("left") << int(Qt::LeftButton);
        QTest::newRow("right") << int(Qt::RightButton);
        QTest::newRow("middle") << int(Qt::MiddleButton);
    }
    void pictureFollowsThePointer()
    {
        QFETCH(int, mouseButton);
        const QString name = QStringLiteral("install");
        QGraphicsScene scene;
        auto *button = new Button(name, &scene);
        button->setPos(0, 380);
        SceneMouse mouse(&scene);
        const QPointF on = SceneMouse::pointOn(button);
        const QPointF away(0, 100);

        QCOMPARE(shown(button), picture(name, QString()));
        mouse.move(on);
        QCOMPARE(shown(button), picture(name, QStringLiteral("_hover")));
        mouse.press(on, Qt::MouseButton(mouseButton));
        QCOMPARE(shown(button), picture(name, QStringLiteral("_active")));
        mouse.release(on, Qt::MouseButton(mouseButton));
        QCOMPARE(shown(button), picture(name, QStringLiteral("_hover")));
        mouse.move(away);
        QCOMPARE(shown(button), picture(name, QString()));

        // Released elsewhere: the hover that follows the release leaves the button.
        mouse.move(on);
        mouse.press(on, Qt::MouseButton(mouseButton));
        mouse.release(away, Qt::MouseButton(mouseButton));
        QCOMPARE(shown(button), picture(name, QString()));
    }

    // Every fully opaque pixel hits the button and no fully transparent one does, so the
    // corners of a pill and the space between the letters of the text link stay inert.
    void hitTestingFollowsOpaquePixels_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *name : {"install", "uninstall", "manual", "start", "quit", "findps"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void hitTestingFollowsOpaquePixels()
    {
        QFETCH(QString, name);
        QGraphicsScene scene;
        auto *button = new Button(name, &scene);
        button->setPos(0, 380);
        QString failure;
        QVERIFY2(OpaqueHits::check(button, 1.0, &failure), qPrintable(failure));
    }

    void unknownNameGivesAnInvisibleButton()
    {
        QGraphicsScene scene;
        auto *button = new Button(QStringLiteral("nosuch"), &scene);
        button->setPos(0, 380);
        QVERIFY(button->pixmap().isNull());
        QCOMPARE(button->offset(), QPointF(0, 0));
        QCOMPARE(button->boundingRect().size(), QSizeF(0, 0));
        SceneMouse(&scene).click(QPointF(0.5, 380.5));
        QCOMPARE(scene.itemAt(QPointF(0.5, 380.5), QTransform()), nullptr);
    }
};

QTEST_MAIN(TestButton)
#include "tst_button.moc"
