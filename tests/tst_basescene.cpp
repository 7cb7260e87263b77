#include "scenes/basescene.h"
#include "scenes/pixmap.h"

#include <QEasingCurve>
#include <QGraphicsRectItem>
#include <QGraphicsTextItem>
#include <QParallelAnimationGroup>
#include <QPointer>
#include <QPropertyAnimation>
#include <QSignalSpy>
#include <QTest>

// What every page gets from its base: the picture helper and the entry fade.
class TestBaseScene : public QObject
{
    Q_OBJECT

private slots:
    void addPixmapItemAddsAnUnplacedChild()
    {
        BaseScene page;
        QPixmap image(7, 5);
        image.fill(Qt::red);
        Pixmap *item = page.addPixmapItem(image);
        QCOMPARE(item->parent(), &page);
        QCOMPARE(item->scene(), &page);
        QCOMPARE(item->pos(), QPointF(0, 0));
        QCOMPARE(item->pixmap().size(), QSize(7, 5));
    }

    void fadeInSkipsItemsAtZeroAndFadesTheRestFromZero()
    {
        BaseScene page;
        QPixmap image(10, 10);
        image.fill(Qt::black);
        Pixmap *shown = page.addPixmapItem(image);
        Pixmap *invisible = page.addPixmapItem(image);
        invisible->setOpacity(0);
        QGraphicsTextItem *half = page.addText(QStringLiteral("half"));
        half->setOpacity(0.5);
        Pixmap *hidden = page.addPixmapItem(image);
        hidden->setVisible(false);
        // Not a QObject: no property to animate.
        QGraphicsRectItem *plain = page.addRect(0, 0, 5, 5);

        QPointer<QParallelAnimationGroup> group = page.fadeIn();
        QCOMPARE(group->parent(), &page);
        QCOMPARE(group->state(), QAbstractAnimation::Running);
        QCOMPARE(group->animationCount(), 3);
        QCOMPARE(group->duration(), 500);
        for (int i = 0; i < group->animationCount(); ++i) {
            auto *animation = qobject_cast<QPropertyAnimation *>(group->animationAt(i));
            QVERIFY(animation);
            QCOMPARE(animation->easingCurve().type(), QEasingCurve::InOutQuad);
        }
        QCOMPARE(shown->opacity(), 0.0);
        QCOMPARE(half->opacity(), 0.0);
        QCOMPARE(hidden->opacity(), 0.0);
        QCOMPARE(invisible->opacity(), 0.0);
        QCOMPARE(plain->opacity(), 1.0);

        QSignalSpy finished(group.data(), &QAbstractAnimation::finished);
        QVERIFY(finished.wait(5000));
        QCOMPARE(shown->opacity(), 1.0);
        QCOMPARE(half->opacity(), 1.0);
        QCOMPARE(hidden->opacity(), 1.0);
        QVERIFY(!hidden->isVisible());
        QCOMPARE(invisible->opacity(), 0.0);
        // Kept after the end, as a child of the page.
        QVERIFY(group);
        QCOMPARE(group->animationCount(), 3);
    }
};

QTEST_MAIN(TestBaseScene)
#include "tst_basescene.moc"
