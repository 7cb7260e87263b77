#include "app/applicationfont.h"
#include "app/highdpi.h"
#include "controller/mainwindow.h"
#include "fakeinstallworker.h"
#include "fakephotoshoputil.h"
#include "samplepages.h"
#include "scenes/basescene.h"
#include "scenes/errorscene.h"
#include "screenscale.h"

#include <QApplication>
#include <QFontInfo>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsTextItem>
#include <QTest>

#include <memory>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {
// The window's scene runs from -209 to 209 and from 0 to 490; no text may come closer to a
// side than this, beyond the item's own bounds (a text item's bounds already hold 4 px of
// margin around it).
const qreal windowHalf = 209;
const qreal windowHeight = 490;
const qreal sideMargin = 2;
// The room the install page leaves below its lowest item, the manual button (430 + 16): no
// page comes closer to the bottom edge.
const qreal bottomMargin = 44;

// The failure page with the most lines a run gives it: the uninstall's when permissions are
// the cause, with the longest cause.
const QString fullestFailure = QStringLiteral("failed, fullest");
BaseScene *fullestFailurePage()
{
    auto *page = new ErrorScene(nullptr, QStringLiteral("Uninstallation process failed."));
    page->setCause(QStringLiteral("Make sure you have permission to uninstall applications.\n"
                                  "The earlier copy of the extension could not be removed.\n"
                                  "<a href='file:///C:/Users/x/corvane-install.log' "
                                  "style='color: #5fb7f3;'>Open the log</a>"));
    return page;
}

BaseScene *makePage(const QString &name)
{
    return name == fullestFailure ? fullestFailurePage() : SamplePages::make(name);
}

// The window's size in screen pixels at each scale: the client area, which is all page.
QSize windowPixels(qreal scale)
{
    return QSize(qRound(418 * scale), qRound(490 * scale));
}
} // namespace

// The pages never wrap a line: each of every page fits the window in the installer's font, at
// the screen scale this process was started for (the first argument: a scale factor or a DPI).
class TestPagesFit : public QObject
{
    Q_OBJECT

public:
    explicit TestPagesFit(const ScreenScale &screen)
        : screen(screen)
    {}

private slots:
    void initTestCase()
    {
        qInfo() << "Screen at" << screen.describe();
        QApplication::setFont(applicationFont());
        const QString family = QFontInfo(QApplication::font()).family();
        if (family != QLatin1String("Segoe UI") && family != fallbackFontFamily())
            QSKIP(qPrintable(
                QStringLiteral("The pages are measured in Segoe UI or %1; this machine has "
                               "neither (%2 instead). CI installs %1 (Debian package "
                               "fonts-liberation).")
                    .arg(fallbackFontFamily(), family)));
    }

    void screenIsAtTheScale() { QCOMPARE(qApp->devicePixelRatio(), screen.scale()); }

    // 627 x 735 pixels at 150 %, not the 836 x 980 of 200 %: with its title bar it fits the
    // 1080 - 48 pixels above the task bar of a 1920 x 1080 screen at its usual 150 %.
    void windowHasTheScreensSize()
    {
        MainWindow window({QStringLiteral("installer")}, new FakePhotoshopUtil,
                          new FakePhotoshopUtil, new FakeInstallWorker(QString()));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
#ifdef Q_OS_WIN
        const auto handle = reinterpret_cast<HWND>(window.winId());
        RECT client = {};
        RECT outer = {};
        QVERIFY(GetClientRect(handle, &client) && GetWindowRect(handle, &outer));
        const QSize pixels(client.right - client.left, client.bottom - client.top);
        const int outerHeight = outer.bottom - outer.top;
#else
        const QSize pixels = window.size() * window.devicePixelRatioF();
        const int outerHeight =
            qRound(window.frameGeometry().height() * window.devicePixelRatioF());
#endif
        QCOMPARE(pixels, windowPixels(screen.scale()));
        if (qFuzzyCompare(screen.scale(), 1.5)) {
            QCOMPARE(pixels, QSize(627, 735));
            QVERIFY2(outerHeight <= 1080 - 48, qPrintable(QString::number(outerHeight)));
        }
    }

    void everyLineFits_data()
    {
        QTest::addColumn<QString>("name");
        const QStringList names = SamplePages::names() << fullestFailure;
        for (const QString &name : names)
            QTest::newRow(qPrintable(name)) << name;
    }
    void everyLineFits()
    {
        QFETCH(QString, name);
        std::unique_ptr<BaseScene> page(makePage(name));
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
            QVERIFY2(box.left() >= -windowHalf + sideMargin &&
                         box.right() <= windowHalf - sideMargin,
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

    // Lines, pictures and buttons alike: the failure page with its cause and link too.
    void bottomMarginKept_data()
    {
        everyLineFits_data();
    }
    void bottomMarginKept()
    {
        QFETCH(QString, name);
        std::unique_ptr<BaseScene> page(makePage(name));
        QVERIFY(page);
        const QList<QGraphicsItem *> items = page->items();
        for (const QGraphicsItem *item : items) {
            if (!item->isVisible())
                continue;
            const qreal bottom = item->sceneBoundingRect().bottom();
            const auto *text = dynamic_cast<const QGraphicsTextItem *>(item);
            QVERIFY2(bottom <= windowHeight - bottomMargin,
                     qPrintable(QStringLiteral("%1 ends %2 px above the bottom edge")
                                    .arg(text ? QStringLiteral("\"%1\"").arg(text->toPlainText())
                                              : QStringLiteral("A picture"))
                                    .arg(windowHeight - bottom)));
        }
    }

private:
    const ScreenScale &screen;
};

int main(int argc, char *argv[])
{
    const ScreenScale screen(&argc, argv);
    QApplication app(argc, argv);
    TestPagesFit test(screen);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pagesfit.moc"
