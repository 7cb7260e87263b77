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
QString redLine(const QString &text, int y)
{
    return QStringLiteral("LinkTextItem \"%1\" centred at %2 #ff6e6e flags 5 external links")
        .arg(text)
        .arg(y);
}

// The centre of a point of line that lies on a link, in scene coordinates.
QPointF onLink(const QGraphicsTextItem *line)
{
    const QRectF box = line->boundingRect();
    for (qreal x = box.left() + 0.5; x < box.right(); x += 1) {
        const QPointF at(x, box.center().y());
        if (!line->document()->documentLayout()->anchorAt(at).isEmpty())
            return line->mapToScene(at);
    }
    return QPointF();
}
} // namespace

// The error page: the sign and red lines whose links open in the desktop's browser.
class TestErrorScene : public QObject
{
    Q_OBJECT

public slots:
    void openUrl(const QUrl &url) { opened.append(url); }

private:
    QList<QUrl> opened;

private slots:
    void layout_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("waiting")
            << QStringLiteral("Your Photoshop is opened. Please close it\n"
                              "so we can continue installing.")
            << QStringList{
                   redLine(QStringLiteral("Your Photoshop is opened. Please close it"), 400),
                   redLine(QStringLiteral("so we can continue installing."), 420)};
        QTest::newRow("failed") << QStringLiteral("Installation process failed.\nCheck out <a "
                                                  "href='http://x.org/' style='color: "
                                                  "#5fb7f3;'>FAQ</a>")
                                << QStringList{
                                       redLine(QStringLiteral("Installation process failed."), 400),
                                       redLine(QStringLiteral("Check out FAQ"), 420)};
    }
    void layout()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, lines);
        ErrorScene page(nullptr, text);
        QCOMPARE(describePage(&page),
                 QStringList{QStringLiteral("Pixmap 136x136 at -68,60")} + lines);
    }

    void linkOpensInTheBrowser()
    {
        const QUrl faq(QStringLiteral("http://corvanelabs.com/l/pellmark/faq/"));
        ErrorScene page(nullptr, QStringLiteral("Installation process failed.\nCheck out <a "
                                                "href='%1' style='color: #5fb7f3;'>FAQ</a>")
                                     .arg(faq.toString()));
        const auto *line = dynamic_cast<QGraphicsTextItem *>(page.items(Qt::AscendingOrder).at(2));
        QVERIFY(line);
        const QPointF link = onLink(line);
        QVERIFY(!link.isNull());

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
        QCOMPARE(describePage(&page),
                 (QStringList{QStringLiteral("Pixmap 136x136 at -68,60"),
                              redLine(QStringLiteral("Installation process failed."), 400),
                              redLine(QStringLiteral("A file could not be removed."), 420),
                              redLine(QStringLiteral("Open the log"), 440)}));
        page.setCause(QStringLiteral("The data folder could not be used."));
        QCOMPARE(page.text(),
                 QStringLiteral("Installation process failed. The data folder could not be used."));
        QCOMPARE(page.focusableItems().size(), 0);
    }

    // Nothing to open it with (no browser, no file manager): the page and the log say so.
    void linkThatCannotOpenSaysSo()
    {
        ErrorScene page(nullptr, QStringLiteral("Installation process failed."));
        LogCapture log;
        QVERIFY(!page.openLink(QStringLiteral("pellmark-nothing-opens-this:x")));
        QCOMPARE(
            page.notice(),
            QStringLiteral("The link could not be opened:\nnothing on this computer opens it."));
        QVERIFY(page.text().startsWith(page.notice()));
        QVERIFY(
            log.contains(QStringLiteral("Warning: \"Unable to open pellmark-nothing-opens-this:x: "
                                        "no program of the desktop opens it\"")));
        // It fits above the page's picture.
        const QList<QGraphicsItem *> items = page.items();
        for (const QGraphicsItem *item : items) {
            if (const auto *text = dynamic_cast<const QGraphicsTextItem *>(item)) {
                if (text->toPlainText() == page.notice()) {
                    QVERIFY(text->sceneBoundingRect().bottom() <= 60 + 4);
                    QVERIFY(text->sceneBoundingRect().width() <= 418);
                }
            }
        }
    }
};

QTEST_MAIN(TestErrorScene)
#include "tst_errorscene.moc"
