/*
 * Tests ErrorScene, the error page: a 136-pixel sign above red text lines, links opened through
 * QDesktopServices, a cause added below the text, and a notice shown when a link cannot be opened.
 * Layout is checked by comparing the strings of describePage with lines built by redLine.
 * lineTexts and onLink read the page's QGraphicsTextItem objects directly. The link test sends the
 * http scheme to the openUrl slot, so a click is recorded in opened and never reaches a browser.
 */
#include "logcapture.h"
#include "pagedescription.h"
#include "scenemouse.h"
#include "scenes/errorscene.h"

#include <QAbstractTextDocumentLayout>
#include <QDesktopServices>
#include <QGraphicsTextItem>
#include <QTest>
#include <QTextDocument>
#include <QUrl>

namespace {
// The description describePage is expected to give for one red line, with its text and the y at
// which it is centred.
QString redLine(const QString &text, int y)
{
    return QStringLiteral("LinkTextItem \"%1\" centred at %2 #ff6e6e flags 5 external links")
        .arg(text)
        .arg(y);
}

// The words of the page's lines, top to bottom.
QStringList lineTexts(const QGraphicsScene *page)
{
    QStringList texts;
    // Items in ascending stacking order; only text items are kept, so the sign's pixmap is
    // skipped.
    const QList<QGraphicsItem *> items = page->items(Qt::AscendingOrder);
    for (const QGraphicsItem *item : items) {
        if (const auto *line = dynamic_cast<const QGraphicsTextItem *>(item))
            texts.append(line->toPlainText());
    }
    return texts;
}

// The centre of a point of line that lies on a link, in scene coordinates.
QPointF onLink(const QGraphicsTextItem *line)
{
    const QRectF box = line->boundingRect();
    // Scans the middle row of the line in one-pixel steps, starting half a pixel in, and takes the
    // first point whose anchor is non-empty.
    for (qreal x = box.left() + 0.5; x < box.right(); x += 1) {
        const QPointF at(x, box.center().y());
        if (!line->document()->documentLayout()->anchorAt(at).isEmpty())
            return line->mapToScene(at);
    }
    // A null point when no link lies on the row; linkOpensInTheBrowser checks for it before
    // clicking.
    return QPointF();
}
} // namespace

// The error page: the sign and red lines whose links open in the desktop's browser.
class TestErrorScene : public QObject
{
    Q_OBJECT

public slots:
    // Registered by its name through setUrlHandler, so its name and its const QUrl & parameter
    // must stay as they are.
    void openUrl(const QUrl &url) { opened.append(url); }

private:
    // Every URL handed to openUrl, in the order the clicks opened them.
    QList<QUrl> opened;

private slots:
    // The sign 40 px above the first line's box, the lines 20 px apart, and the whole group
    // in the middle of the window, never higher than y = 60 (a notice goes above).
    void layout_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("waiting") << QStringLiteral("Your Photoshop is opened. Please close it\n"
                                                   "so we can continue installing.")
                                 << QString()
                                 << QStringList{
                                        QStringLiteral("Your Photoshop is opened. Please close it"),
                                        QStringLiteral("so we can continue installing.")};
        QTest::newRow("failed") << QStringLiteral("Installation process failed.\nCheck out <a "
                                                  "href='http://x.org/' style='color: "
                                                  "#5fb7f3;'>FAQ</a>")
                                << QString()
                                << QStringList{QStringLiteral("Installation process failed."),
                                               QStringLiteral("Check out FAQ")};
        QTest::newRow("failed, with its cause and the log")
            << QStringLiteral("Installation process failed.\nCheck out <a href='http://x.org/' "
                              "style='color: #5fb7f3;'>FAQ</a>")
            << QStringLiteral("The data folder could not be used.\n<a href='file:///l.log' "
                              "style='color: #5fb7f3;'>Open the log</a>")
            << QStringList{QStringLiteral("Installation process failed."),
                           QStringLiteral("Check out FAQ"),
                           QStringLiteral("The data folder could not be used."),
                           QStringLiteral("Open the log")};
        QTest::newRow("ten lines")
            << QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8\n9\n10") << QString()
            << QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                           QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6"),
                           QStringLiteral("7"), QStringLiteral("8"), QStringLiteral("9"),
                           QStringLiteral("10")};
    }
    void layout()
    {
        QFETCH(QString, text);
        QFETCH(QString, cause);
        QFETCH(QStringList, lines);
        ErrorScene page(nullptr, text);
        if (!cause.isEmpty())
            page.setCause(cause);
        const QList<QGraphicsItem *> items = page.items(Qt::AscendingOrder);
        // One item for each line plus one for the sign.
        QCOMPARE(items.size(), lines.size() + 1);
        const int top = int(items.first()->y());
        QStringList expected{QStringLiteral("Pixmap 136x136 at -68,%1").arg(top)};
        for (int i = 0; i < lines.size(); ++i)
            expected.append(redLine(lines.at(i), top + 136 + 40 + 20 * i));
        QCOMPARE(describePage(&page), expected);

        // The bottom edge of the last line, taken in scene coordinates.
        const qreal bottom = items.last()->sceneBoundingRect().bottom();
        // Above 60 the group is centred, with the gap over it matching the gap under it to 490
        // within a pixel; at 60 it is held there, so the gap under it is smaller.
        if (top > 60)
            QVERIFY2(qAbs((490 - bottom) - top) <= 1,
                     qPrintable(QStringLiteral("from %1 to %2").arg(top).arg(bottom)));
        else
            QVERIFY(490 - bottom < top);
    }

    void linkOpensInTheBrowser()
    {
        const QUrl faq(QStringLiteral("http://corvanelabs.com/l/pellmark/faq/"));
        ErrorScene page(nullptr, QStringLiteral("Installation process failed.\nCheck out <a "
                                                "href='%1' style='color: #5fb7f3;'>FAQ</a>")
                                     .arg(faq.toString()));
        // Index 2 is the second text line, "Check out FAQ", after the sign and the first line.
        const auto *line = dynamic_cast<QGraphicsTextItem *>(page.items(Qt::AscendingOrder).at(2));
        QVERIFY(line);
        const QPointF link = onLink(line);
        QVERIFY(!link.isNull());

        // The handler is removed before the final QCOMPARE, so a failing compare, which returns at
        // once, cannot leave it installed.
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "openUrl");
        SceneMouse mouse(&page);
        // Plain words of the line open nothing.
        mouse.click(line->mapToScene(QPointF(6.5, line->boundingRect().center().y())));
        QCOMPARE(opened, QList<QUrl>());
        mouse.click(link);
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QCOMPARE(opened, QList<QUrl>{faq});
    }

    // The cause goes below the page's text; a later one replaces it.
    void causeReplacesTheLastOne()
    {
        ErrorScene page(nullptr, QStringLiteral("Installation process failed."));
        page.setCause(QStringLiteral("A file could not be removed.\n<a href='file:///l.log'>Open "
                                     "the log</a>"));
        const QStringList lines{QStringLiteral("Installation process failed."),
                                QStringLiteral("A file could not be removed."),
                                QStringLiteral("Open the log")};
        QCOMPARE(lineTexts(&page), lines);
        const qreal threeLinesTop = page.items(Qt::AscendingOrder).first()->y();
        // A cause with no markup replaces the earlier one, and text() joins the page's words with
        // a space.
        page.setCause(QStringLiteral("The data folder could not be used."));
        QCOMPARE(page.text(),
                 QStringLiteral("Installation process failed. The data folder could not be used."));
        QCOMPARE(
            lineTexts(&page),
            (QStringList{lines.first(), QStringLiteral("The data folder could not be used.")}));
        // One line fewer: the group moves down by half a line.
        QCOMPARE(page.items(Qt::AscendingOrder).first()->y(), threeLinesTop + 10);
        // With no link left on the page, no item takes keyboard focus.
        QCOMPARE(page.focusableItems().size(), 0);
    }

    // Nothing to open it with (no browser, no file manager): the page and the log say so.
    void linkThatCannotOpenSaysSo()
    {
        ErrorScene page(nullptr, QStringLiteral("Installation process failed."));
        LogCapture log;
        // A scheme that no program on the desktop handles makes openLink return false.
        QVERIFY(!page.openLink(QStringLiteral("pellmark-nothing-opens-this:x")));
        QCOMPARE(
            page.notice(),
            QStringLiteral("The link could not be opened:\nnothing on this computer opens it."));
        // The notice is placed before the rest of the page's text.
        QVERIFY(page.text().startsWith(page.notice()));
        QVERIFY(
            log.contains(QStringLiteral("Warning: \"Unable to open pellmark-nothing-opens-this:x: "
                                        "no program of the desktop opens it\"")));
        // It fits above the page's picture.
        const QList<QGraphicsItem *> items = page.items();
        for (const QGraphicsItem *item : items) {
            if (const auto *text = dynamic_cast<const QGraphicsTextItem *>(item)) {
                if (text->toPlainText() == page.notice()) {
                    // The notice must end by y = 60, with 4 px of slack, and stay within 418 px of
                    // width.
                    QVERIFY(text->sceneBoundingRect().bottom() <= 60 + 4);
                    QVERIFY(text->sceneBoundingRect().width() <= 418);
                }
            }
        }
    }
};

QTEST_MAIN(TestErrorScene)
#include "tst_errorscene.moc"
