/*
 * Checks the finish page's layout by turning the page into one description string per item with
 * describePage and comparing that list with strings built by the line and title helpers. In
 * layout, each row supplies a quit flag, a body text and the expected body lines, and the expected
 * list puts the picture and the title first and the button last. Further tests check that markup
 * in the title is interpreted rather than shown, and that an eighth body line ends up under the
 * button, which still takes the click.
 */
#include "pagedescription.h"
#include "scenemouse.h"
#include "scenes/button.h"
#include "scenes/finishscene.h"
#include "signallog.h"

#include <QTest>

namespace {
// Builds the description describePage must give for one body line centred at height y, so any
// change to that format must be matched here and in title.
QString line(const QString &text, int y)
{
    return QStringLiteral("LinkTextItem \"%1\" centred at %2 #a4a4a4 flags 5 external links")
        .arg(text)
        .arg(y);
}

QString title(const QString &text)
{
    return QStringLiteral("QGraphicsTextItem \"%1\" centred at 200 #111111 18px bold").arg(text);
}
} // namespace

// The finish page, and the title and line-stack rules that the text pages share.
class TestFinishScene : public QObject
{
    Q_OBJECT

private slots:
    void layout_data()
    {
        QTest::addColumn<bool>("quit");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("button");
        // Each newline starts a new line, and the lines stand 20 apart from 240 downwards, so the
        // second piece lies at 260.
        QTest::newRow("two pieces")
            << false
            << QStringLiteral("If you can't find Pellmark inside Photoshop, please click\n"
                              "Window > Extensions > Pellmark to open it.")
            << QStringList{line(QStringLiteral("If you can't find Pellmark inside Photoshop, "
                                               "please click"),
                                240),
                           line(QStringLiteral("Window > Extensions > Pellmark to open it."), 260)}
            << QStringLiteral("start");
        QTest::newRow("one piece, quit")
            << true << QStringLiteral("Pellmark was successfully uninstalled.")
            << QStringList{line(QStringLiteral("Pellmark was successfully uninstalled."), 240)}
            << QStringLiteral("quit");
        // Empty pieces, including the one after the trailing newline, still get a line and push
        // the next one down: four pieces give 240, 260, 280 and 300.
        QTest::newRow("empty pieces keep their place")
            << false << QStringLiteral("first\n\nthird\n")
            << QStringList{line(QStringLiteral("first"), 240), line(QString(), 260),
                           line(QStringLiteral("third"), 280), line(QString(), 300)}
            << QStringLiteral("start");
        // Even empty text yields one empty line at 240, so the body is never left without a line.
        QTest::newRow("empty text")
            << false << QString() << QStringList{line(QString(), 240)} << QStringLiteral("start");
        // The anchor is interpreted: only its text shows, and the expected description holds no
        // markup.
        QTest::newRow("link") << false
                              << QStringLiteral("please see the <a href='http://x.org/' "
                                                "style='color: #5fb7f3;'>changelog</a>.")
                              << QStringList{line(QStringLiteral("please see the changelog."), 240)}
                              << QStringLiteral("start");
    }
    void layout()
    {
        QFETCH(bool, quit);
        QFETCH(QString, text);
        QFETCH(QStringList, lines);
        QFETCH(QString, button);
        // Only the quit flag and the text vary by row; the flag picks the button, quit when true
        // and start otherwise.
        FinishScene page(quit, nullptr, QStringLiteral("It's gone!"), text);
        // The rows' lines sit between the picture and title and the button at 380, in the order
        // describePage lists the items.
        const QStringList expected = QStringList{QStringLiteral("Pixmap 113x113 at -56,60"),
                                                 title(QStringLiteral("It's gone!"))} +
                                     lines +
                                     QStringList{QStringLiteral("Button %1 at 0,380").arg(button)};
        QCOMPARE(describePage(&page), expected);
    }

    void titleMarkupIsInterpreted_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("shown");
        QTest::newRow("entity") << QStringLiteral("Tom &amp; Jerry")
                                << QStringLiteral("Tom & Jerry");
        QTest::newRow("tags") << QStringLiteral("Up to <i>date</i>!")
                              << QStringLiteral("Up to date!");
    }
    void titleMarkupIsInterpreted()
    {
        QFETCH(QString, title);
        QFETCH(QString, shown);
        FinishScene page(false, nullptr, title, QStringLiteral("text"));
        // Index 1 is the title, right after the picture; the leading :: reaches the helper, which
        // the local QString named title hides.
        QCOMPARE(describePage(&page).at(1), ::title(shown));
    }

    // Nothing limits the lines: the eighth lies at the button's height, under the button.
    void eighthLineLiesBehindTheButton()
    {
        const QString last = QStringLiteral("the eighth line of this text is a rather long one");
        FinishScene page(false, nullptr, QStringLiteral("Title"),
                         QStringLiteral("1\n2\n3\n4\n5\n6\n7\n") + last);
        const QList<QGraphicsItem *> items = page.items(Qt::AscendingOrder);
        // Items 0 and 1 are the picture and the title, so the eighth line is item 9, and 240 + 7 ×
        // 20 puts it at 380, the button's height.
        QCOMPARE(describePage(&page).at(9), line(last, 380));
        // In ascending stacking order the button comes last, so it lies above the line.
        const auto *button = dynamic_cast<Button *>(items.last());
        QVERIFY(button);
        // Near the button's top on its centre line: inside the line's box in any font.
        const QPointF onButton(0.5, button->scenePos().y() + 5.5);
        QVERIFY(items.at(9)->sceneBoundingRect().contains(onButton));
        // itemAt returns the topmost item at the point, which must be the button even though the
        // line's box covers the point too.
        QCOMPARE(page.itemAt(onButton, QTransform()), button);

        SignalLog log(&page);
        SceneMouse(&page).click(onButton);
        // The click reaches the button and not the line beneath it, so the page emits
        // startClicked, since quit is false.
        QCOMPARE(log.emitted(), QStringLiteral("startClicked"));
    }
};

QTEST_MAIN(TestFinishScene)
#include "tst_finishscene.moc"
