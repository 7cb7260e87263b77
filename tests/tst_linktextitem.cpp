#include "scenekeys.h"
#include "scenemouse.h"
#include "scenes/errorscene.h"
#include "scenes/linktextitem.h"
#include "urlrecorder.h"

#include <QApplication>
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

// The page as the window shows it.
QImage painted(QGraphicsScene *page)
{
    QImage image(418, 490, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    page->render(&painter, QRectF(image.rect()), QRectF(-209, 0, 418, 490));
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

    // A click opens the link and leaves the line as it was: Qt would frame the clicked link
    // with dots as the keyboard's. Tab alone marks a link, by selecting its words.
    void onlyTheKeyboardMarksALink_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("marked");
        QTest::newRow("click") << QStringLiteral("click") << false;
        QTest::newRow("Tab") << QStringLiteral("Tab") << true;
        QTest::newRow("click, then Tab") << QStringLiteral("click Tab") << true;
        QTest::newRow("Tab, then click") << QStringLiteral("Tab click") << false;
    }
    void onlyTheKeyboardMarksALink()
    {
        QFETCH(QString, how);
        QFETCH(bool, marked);
        UrlRecorder desktop;
        ErrorScene page(
            nullptr, QStringLiteral("Installation process failed.\nCheck out <a "
                                    "href='http://example.org/' style='color: #5fb7f3;'>FAQ</a>"));
        // As in a shown, active window: a clicked line takes the keyboard focus.
        QEvent activate(QEvent::WindowActivate);
        QApplication::sendEvent(&page, &activate);
        QVERIFY(page.isActive());
        const auto *line = dynamic_cast<LinkTextItem *>(page.items(Qt::AscendingOrder).last());
        QVERIFY(line);
        const QImage unmarked = painted(&page);

        int clicks = 0;
        const QStringList steps = how.split(QLatin1Char(' '));
        for (const QString &step : steps) {
            if (step == QLatin1String("click")) {
                SceneMouse(&page).click(line->mapToScene(line->linkRect(0).center()));
                ++clicks;
                QVERIFY(line->hasFocus());
            } else {
                SceneKeys::type(&page, step);
            }
        }
        QCOMPARE(desktop.opened().count(QStringLiteral("http://example.org/")), clicks);
        QCOMPARE(painted(&page) != unmarked, marked);
    }
};

QTEST_MAIN(TestLinkTextItem)
#include "tst_linktextitem.moc"
