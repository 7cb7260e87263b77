#include "scenes/pixmap.h"

#include <QGraphicsScene>
#include <QTest>

// The picture item's animatable properties and its empty form.
class TestPixmap : public QObject
{
    Q_OBJECT

private slots:
    void opacityPropertyClamps_data()
    {
        QTest::addColumn<qreal>("written");
        QTest::addColumn<qreal>("read");
        QTest::newRow("inside") << 0.25 << 0.25;
        QTest::newRow("above one") << 1.5 << 1.0;
        QTest::newRow("below zero") << -1.0 << 0.0;
    }
    void opacityPropertyClamps()
    {
        QFETCH(qreal, written);
        QFETCH(qreal, read);
        Pixmap item;
        QCOMPARE(item.property("opacity").toReal(), 1.0);
        QVERIFY(item.setProperty("opacity", written));
        QCOMPARE(item.opacity(), read);
        QCOMPARE(item.property("opacity").toReal(), read);
    }

    void posPropertyMovesTheItem()
    {
        Pixmap item;
        QVERIFY(item.setProperty("pos", QPointF(-99, 380.5)));
        QCOMPARE(item.pos(), QPointF(-99, 380.5));
        item.setPos(3, 4);
        QCOMPARE(item.property("pos").toPointF(), QPointF(3, 4));
    }

    void nullPictureIsAnEmptyItem()
    {
        QGraphicsScene scene;
        auto *item = new Pixmap(&scene);
        item->setPixmap(QPixmap(QStringLiteral(":/no/such/picture.png")));
        scene.addItem(item);
        QCOMPARE(item->boundingRect().size(), QSizeF(0, 0));
        QCOMPARE(scene.itemAt(QPointF(0, 0), QTransform()), nullptr);
    }
};

QTEST_MAIN(TestPixmap)
#include "tst_pixmap.moc"
