#include "scenes/linktextitem.h"

#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QTest>

namespace {
// item painted as the view paints it with the given state.
QImage painted(QGraphicsTextItem *item, QStyle::State state)
{
    QImage image(item->boundingRect().size().toSize(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QStyleOptionGraphicsItem option;
    option.state = state;
    option.rect = item->boundingRect().toRect();
    option.exposedRect = item->boundingRect();
    item->paint(&painter, &option, nullptr);
    return image;
}
} // namespace

// The line of text that holds links never draws a focus frame.
class TestLinkTextItem : public QObject
{
    Q_OBJECT

private slots:
    void onlyTheFocusFrameIsLeftOut_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("framed");
        QTest::newRow("focus") << int(QStyle::State_HasFocus) << false;
        QTest::newRow("selected") << int(QStyle::State_Selected) << true;
        QTest::newRow("focus and selected")
            << int(QStyle::State_HasFocus | QStyle::State_Selected) << true;
    }
    void onlyTheFocusFrameIsLeftOut()
    {
        QFETCH(int, state);
        QFETCH(bool, framed);
        const QString html = QStringLiteral("Check out <a href='http://example.org/'>FAQ</a>");
        LinkTextItem line;
        line.setHtml(html);
        QGraphicsTextItem ordinary;
        ordinary.setHtml(html);
        // The plain text item does frame this state, so a difference is visible.
        QVERIFY(painted(&ordinary, QStyle::State(state)) != painted(&ordinary, QStyle::State_None));

        const bool differs =
            painted(&line, QStyle::State(state)) != painted(&line, QStyle::State_None);
        QCOMPARE(differs, framed);
    }
};

QTEST_MAIN(TestLinkTextItem)
#include "tst_linktextitem.moc"
