#include "app/applicationfont.h"
#include "app/highdpi.h"
#include "samplepages.h"
#include "scenes/basescene.h"

#include <QApplication>
#include <QFontInfo>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsTextItem>
#include <QTest>

#include <memory>

namespace {
// The window's scene runs from -209 to 209; no text may come closer to an edge than this,
// beyond the item's own bounds (a text item's bounds already hold 4 px of margin around it).
const qreal windowHalf = 209;
const qreal margin = 2;
} // namespace

// The pages never wrap a line: each of every page fits the window in the installer's font, at
// the screen scale this process was started for (1, 1.5 or 2: the first argument).
class TestPagesFit : public QObject
{
    Q_OBJECT

public:
    explicit TestPagesFit(qreal scale)
        : scale(scale)
    {}

private slots:
    void initTestCase()
    {
        QApplication::setFont(applicationFont());
        const QString family = QFontInfo(QApplication::font()).family();
        if (family != QLatin1String("Segoe UI") && family != fallbackFontFamily())
            QSKIP(qPrintable(
                QStringLiteral("The pages are measured in Segoe UI or %1; this machine has "
                               "neither (%2 instead). CI installs %1 (Debian package "
                               "fonts-liberation).")
                    .arg(fallbackFontFamily(), family)));
    }

    void screenIsAtTheScale() { QCOMPARE(qApp->devicePixelRatio(), scale); }

    void everyLineFits_data()
    {
        QTest::addColumn<QString>("name");
        const QStringList names = SamplePages::names();
        for (const QString &name : names)
            QTest::newRow(qPrintable(name)) << name;
    }
    void everyLineFits()
    {
        QFETCH(QString, name);
        std::unique_ptr<BaseScene> page(SamplePages::make(name));
        QVERIFY(page);
        int lines = 0;
        const QList<QGraphicsItem *> items = page->items();
        for (const QGraphicsItem *item : items) {
            QString words;
            if (const auto *text = dynamic_cast<const QGraphicsTextItem *>(item))
                words = text->toPlainText();
            else if (const auto *simple = dynamic_cast<const QGraphicsSimpleTextItem *>(item))
                words = simple->text();
            else
                continue;
            ++lines;
            const QRectF box = item->sceneBoundingRect();
            QVERIFY2(box.left() >= -windowHalf + margin && box.right() <= windowHalf - margin,
                     qPrintable(QStringLiteral("\"%1\" runs from %2 to %3 in %4")
                                    .arg(words)
                                    .arg(box.left())
                                    .arg(box.right())
                                    .arg(QFontInfo(QApplication::font()).family())));
        }
        // The start pages are pictures and buttons; every other one has lines to measure.
        if (name != QLatin1String("install") && name != QLatin1String("uninstall"))
            QVERIFY(lines > 0);
    }

private:
    const qreal scale;
};

int main(int argc, char *argv[])
{
    // The scale comes as the first argument, set before the application exists (Wine hands no
    // QT_ variable to a Windows program).
    QByteArray scale = "1";
    if (argc > 1 && QByteArray(argv[1]).toDouble() > 0) {
        scale = argv[1];
        for (int i = 1; i + 1 < argc; ++i)
            argv[i] = argv[i + 1];
        --argc;
    }
    qputenv("QT_SCALE_FACTOR", scale);
    enableHighDpiScaling();
    QApplication app(argc, argv);
    TestPagesFit test(scale.toDouble());
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pagesfit.moc"
