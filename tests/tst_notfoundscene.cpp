/*
 * Builds the not-found page with a rich-text title and a three-line message that ends in a mailto
 * link. describePage turns the page's items into one line of text each. The test compares that
 * list, in order, with the layout expected here.
 */
#include "pagedescription.h"
#include "scenes/notfoundscene.h"

#include <QTest>

// The page for a computer without a usable Photoshop.
class TestNotFoundScene : public QObject
{
    Q_OBJECT

private slots:
    void layout()
    {
        // The parent is null, so the page stands alone. The <b> tag in the title drops out of the
        // plain text that is compared. Each \n in the message becomes its own text item, and the
        // anchor's markup leaves only its visible text.
        NotFoundScene page(nullptr, QStringLiteral("Your Photoshop is <b>not</b> compatible"),
                           QStringLiteral("We are sorry, but Photoshop CS6 and lower\ndoesn't have "
                                          "Plugin API we need. In case of\nrefund please contact "
                                          "us at <a href='mailto:support@corvanelabs.com' "
                                          "style='color: #5fb7f3;'>support@corvanelabs.com</a>"));
        // %1 is a line's text and %2 its vertical centre. The message lines step down by 20 px:
        // 280, 300, then 320.
        const QString grey =
            QStringLiteral("LinkTextItem \"%1\" centred at %2 #a4a4a4 flags 5 external links");
        const QStringList expected{
            QStringLiteral("Pixmap 129x130 at -64,60"),
            QStringLiteral("QGraphicsTextItem \"Your Photoshop is not compatible\" centred at 240 "
                           "#111111 18px bold"),
            grey.arg(QStringLiteral("We are sorry, but Photoshop CS6 and lower")).arg(280),
            grey.arg(QStringLiteral("doesn't have Plugin API we need. In case of")).arg(300),
            grey.arg(QStringLiteral("refund please contact us at support@corvanelabs.com"))
                .arg(320),
            QStringLiteral("Button findps at 0,380"),
        };
        QCOMPARE(describePage(&page), expected);
    }
};

QTEST_MAIN(TestNotFoundScene)
#include "tst_notfoundscene.moc"
