/*
 * Checks the layout of InstallScene by turning its items into strings with describePage and
 * comparing whole lists, one row at a time from the _data tables. A page is built in install or
 * uninstall mode. showProgress then hides the buttons and adds a status line, a bar and its fill,
 * which setProgress and setText then drive. The fill helper reaches the fill as the topmost item,
 * so it relies on showProgress adding it last.
 */
#include "pagedescription.h"
#include "scenes/installscene.h"
#include "scenes/pixmap.h"

#include <QGraphicsTextItem>
#include <QTest>

namespace {
// The progress fill is the last item added.
const Pixmap *fill(const InstallScene &page)
{
    // Descending stacking order puts the last added item first when no item has a raised z value;
    // dynamic_cast yields null if that item is not a Pixmap.
    return dynamic_cast<const Pixmap *>(page.items(Qt::DescendingOrder).first());
}
} // namespace

// The install page in both modes and its progress form.
class TestInstallScene : public QObject
{
    Q_OBJECT

private slots:
    void layout_data()
    {
        QTest::addColumn<bool>("uninstall");
        QTest::addColumn<QStringList>("items");
        // Both rows centre the 316-wide image on x 0 (-316 / 2 = -158) and stack the buttons 50
        // apart.
        QTest::newRow("install") << false
                                 << QStringList{QStringLiteral("Pixmap 316x57 at -158,180"),
                                                QStringLiteral("Button install at 0,380"),
                                                QStringLiteral("Button manual at 0,430")};
        // Nothing to pick by hand when uninstalling.
        QTest::newRow("uninstall") << true
                                   << QStringList{QStringLiteral("Pixmap 316x57 at -158,180"),
                                                  QStringLiteral("Button uninstall at 0,380"),
                                                  QStringLiteral("Button manual at 0,430 hidden")};
    }
    void layout()
    {
        QFETCH(bool, uninstall);
        QFETCH(QStringList, items);
        // The constructor flag alone picks the mode, and with it the label of the main button.
        InstallScene page(uninstall);
        QCOMPARE(describePage(&page), items);
    }

    void showProgressReplacesTheButtons_data()
    {
        QTest::addColumn<bool>("uninstall");
        QTest::addColumn<QString>("mainButton");
        QTest::addColumn<QString>("status");
        QTest::newRow("install") << false << QStringLiteral("install")
                                 << QStringLiteral("Installing...");
        QTest::newRow("uninstall")
            << true << QStringLiteral("uninstall") << QStringLiteral("Uninstalling...");
    }
    void showProgressReplacesTheButtons()
    {
        QFETCH(bool, uninstall);
        QFETCH(QString, mainButton);
        QFETCH(QString, status);
        InstallScene page(uninstall);
        page.showProgress();
        // The 198x14 bar takes the main button's row at 380 and is centred the same way (-198 / 2
        // = -99). The fill starts empty at the bar's left edge, and the status line sits below at
        // 410.
        const QStringList expected{
            QStringLiteral("Pixmap 316x57 at -158,180"),
            QStringLiteral("Button %1 at 0,380 hidden").arg(mainButton),
            QStringLiteral("Button manual at 0,430 hidden"),
            QStringLiteral("QGraphicsTextItem \"%1\" centred at 410 #111111").arg(status),
            QStringLiteral("Pixmap 198x14 at -99,380"),
            QStringLiteral("Pixmap 0x0 at -99,380"),
        };
        QCOMPARE(describePage(&page), expected);
    }

    void setProgressShowsStepsOneToThree_data()
    {
        QTest::addColumn<QList<int>>("steps");
        QTest::addColumn<int>("fillWidth");
        QTest::newRow("none") << QList<int>{} << 0;
        // Steps 1, 2 and 3 give widths of 15, 105 and 198 out of the bar's 198. A step outside 1
        // to 3 leaves the last width in place, and the last valid step wins, so 2 then 1 shrinks
        // back to 15.
        QTest::newRow("1") << QList<int>{1} << 15;
        QTest::newRow("2") << QList<int>{2} << 105;
        QTest::newRow("3 fills the bar") << QList<int>{3} << 198;
        QTest::newRow("2 then 1 shrinks") << QList<int>{2, 1} << 15;
        QTest::newRow("0 ignored") << QList<int>{0} << 0;
        QTest::newRow("4 ignored") << QList<int>{4} << 0;
        QTest::newRow("2 then 0 keeps 2") << QList<int>{2, 0} << 105;
        QTest::newRow("3 then 4 keeps 3") << QList<int>{3, 4} << 198;
    }
    void setProgressShowsStepsOneToThree()
    {
        QFETCH(QList<int>, steps);
        QFETCH(int, fillWidth);
        InstallScene page(false);
        page.showProgress();
        for (int step : std::as_const(steps))
            page.setProgress(step);
        // An empty fill is expected as a 0x0 pixmap, not as a 0-wide one that is 14 high.
        QCOMPARE(fill(page)->pixmap().size(), fillWidth ? QSize(fillWidth, 14) : QSize(0, 0));
        // The fill keeps its left edge at -99 whatever its width, so it grows to the right.
        QCOMPARE(fill(page)->pos(), QPointF(-99, 380));
    }

    void setTextIsCentredAndLiteral_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("longer") << QStringLiteral("Installing dependencies (1/2)...");
        QTest::newRow("shorter") << QStringLiteral("Done");
        // The expected string holds the raw text, so the tags and the entity must come back
        // unchanged rather than rendered.
        QTest::newRow("markup") << QStringLiteral("<b>Finishing</b> &amp; <a href='x'>more</a>");
        // A null string still gives a status line, with empty quotes.
        QTest::newRow("empty") << QString();
    }
    void setTextIsCentredAndLiteral()
    {
        QFETCH(QString, text);
        InstallScene page(false);
        page.showProgress();
        page.setText(text);
        // Entry 3 is the status line, which comes after the image and the two buttons.
        QCOMPARE(describePage(&page).at(3),
                 QStringLiteral("QGraphicsTextItem \"%1\" centred at 410 #111111").arg(text));
    }

    // Only the progress form has a bar and a status line; earlier calls change nothing.
    void slotsBeforeShowProgressAreIgnored()
    {
        InstallScene page(false);
        // The whole description is the check, so any item added, moved or shown would fail it.
        const QStringList before = describePage(&page);
        page.setProgress(2);
        page.setText(QStringLiteral("early"));
        QCOMPARE(describePage(&page), before);
    }
};

QTEST_MAIN(TestInstallScene)
#include "tst_installscene.moc"
