#include "app/applicationfont.h"

#include <QApplication>
#include <QFontDatabase>
#include <QTest>

// The installer's font: 11 points whichever family the machine has; Segoe UI first, then the
// fallback whose widths are close to it.
class TestApplicationFont : public QObject
{
    Q_OBJECT

private slots:
    void elevenPointsInEveryCase()
    {
        const QFont font = applicationFont();
        QCOMPARE(font.pointSize(), 11);
        QCOMPARE(font.weight(), QFont().weight());
        QVERIFY(!font.italic());
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
        const QStringList families = QFontDatabase::families();
#else
        const QStringList families = QFontDatabase().families();
#endif
        const bool segoe = families.contains(QStringLiteral("Segoe UI"));
        if (segoe)
            QCOMPARE(font.family(), QStringLiteral("Segoe UI"));
        else if (families.contains(fallbackFontFamily()))
            QCOMPARE(font.family(), fallbackFontFamily());
        else
            QCOMPARE(font.family(), QApplication::font().family());
    }
};

QTEST_MAIN(TestApplicationFont)
#include "tst_applicationfont.moc"
