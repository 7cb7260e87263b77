#include "samplepages.h"
#include "scenekeys.h"
#include "scenemouse.h"
#include "scenerenderer.h"
#include "scenes/basescene.h"
#include "scenes/button.h"
#include "scenes/installscene.h"
#include "signallog.h"
#include "urlrecorder.h"

#include <QGraphicsTextItem>
#include <QGraphicsView>
#include <QTest>
#include <QTextCursor>

#include <memory>

namespace {
// As the button shows it, through a pixmap, so both sides make the same round trip.
QImage picture(const QString &file)
{
    return QPixmap(QStringLiteral(":/multiplatform/assets/img/%1.png").arg(file))
        .toImage()
        .convertToFormat(QImage::Format_ARGB32);
}

QImage shown(const Button *button)
{
    return button->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
}

Button *buttonNamed(const QGraphicsScene *page, const QString &name)
{
    const QList<QGraphicsItem *> items = page->items();
    for (QGraphicsItem *item : items) {
        auto *button = dynamic_cast<Button *>(item);
        if (button && button->name == name)
            return button;
    }
    return nullptr;
}

// Where a target lies on page, and the item that must be found there (null: none).
//   "empty": blank page area; "NAME": a point on the button NAME; "gap NAME": a transparent
//   pixel between opaque ones of the button NAME; "item N": the Nth item from the bottom.
QPointF aim(const QGraphicsScene *page, const QString &target, const QGraphicsItem **expected)
{
    const QStringList words = target.split(QLatin1Char(' '));
    *expected = nullptr;
    if (target == QLatin1String("empty"))
        return QPointF(0.5, 20.5);
    if (words.first() == QLatin1String("item")) {
        *expected = page->items(Qt::AscendingOrder).at(words.last().toInt());
        return SceneMouse::pointOn(*expected);
    }
    const Button *button = buttonNamed(page, words.last());
    if (!button)
        return QPointF();
    if (words.first() == QLatin1String("gap"))
        return SceneMouse::gapIn(button);
    *expected = button->isVisible() ? button : nullptr;
    return SceneMouse::pointOn(button);
}
} // namespace

// Which signal a mouse release emits on each page with buttons.
class TestClickDispatch : public QObject
{
    Q_OBJECT

private slots:
    void releaseEmitsTheButtonsSignal_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("pressAt");
        QTest::addColumn<QString>("releaseAt");
        QTest::addColumn<int>("mouseButton");
        QTest::addColumn<QString>("emitted");
        auto row = [](const char *name, const char *page, const char *pressAt,
                      const char *releaseAt, Qt::MouseButton button, const char *emitted) {
            QTest::newRow(name) << QString::fromLatin1(page) << QString::fromLatin1(pressAt)
                                << QString::fromLatin1(releaseAt) << int(button)
                                << QString::fromLatin1(emitted);
        };
        const Qt::MouseButton left = Qt::LeftButton;
        row("install", "install", "install", "install", left, "installClicked");
        row("install, right button", "install", "install", "install", Qt::RightButton,
            "installClicked");
        row("install, middle button", "install", "install", "install", Qt::MiddleButton,
            "installClicked");
        row("manual", "install", "manual", "manual", left, "manualClicked");
        row("manual, between letters", "install", "gap manual", "gap manual", left, "");
        row("logo", "install", "item 0", "item 0", left, "");
        row("empty area", "install", "empty", "empty", left, "");
        row("pressed on empty area", "install", "empty", "install", left, "installClicked");
        row("pressed on manual", "install", "manual", "install", left, "installClicked");
        row("released off the button", "install", "install", "empty", left, "");
        row("uninstall", "uninstall", "uninstall", "uninstall", left, "installClicked");
        row("uninstall, hidden manual", "uninstall", "manual", "manual", left, "");
        row("progress, hidden button", "install-progress-1", "install", "install", left, "");
        row("progress, hidden manual", "install-progress-1", "manual", "manual", left, "");
        row("progress, status line", "install-progress-1", "item 3", "item 3", left, "");
        row("progress, bar", "install-progress-3", "item 5", "item 5", left, "");
        row("start", "finish", "start", "start", left, "startClicked");
        row("start, right button", "update", "start", "start", Qt::RightButton, "startClicked");
        row("start, pressed on empty area", "finish", "empty", "start", left, "startClicked");
        row("tick", "finish", "item 0", "item 0", left, "");
        row("title", "finish", "item 1", "item 1", left, "");
        row("line", "finish", "item 2", "item 2", left, "");
        row("quit", "uninstall-finish", "quit", "quit", left, "quitClicked");
        row("quit, empty area", "uninstall-finish", "empty", "empty", left, "");
        row("findps", "not-found", "findps", "findps", left, "findClicked");
        row("findps, right button", "not-compatible", "findps", "findps", Qt::RightButton,
            "findClicked");
        row("findps, pressed on title", "not-found", "item 1", "findps", left, "findClicked");
        row("magnifier", "not-found", "item 0", "item 0", left, "");
        row("not-found line", "not-found", "item 3", "item 3", left, "");
    }
    void releaseEmitsTheButtonsSignal()
    {
        QFETCH(QString, page);
        QFETCH(QString, pressAt);
        QFETCH(QString, releaseAt);
        QFETCH(int, mouseButton);
        QFETCH(QString, emitted);
        std::unique_ptr<BaseScene> scene(SamplePages::make(page));
        QVERIFY(scene);
        const QGraphicsItem *pressed = nullptr;
        const QGraphicsItem *released = nullptr;
        const QPointF from = aim(scene.get(), pressAt, &pressed);
        const QPointF to = aim(scene.get(), releaseAt, &released);
        QVERIFY(!from.isNull() && !to.isNull());
        // The targets really are where the mouse goes.
        QCOMPARE(scene->itemAt(from, QTransform()), pressed);
        QCOMPARE(scene->itemAt(to, QTransform()), released);

        SignalLog log(scene.get());
        SceneMouse mouse(scene.get());
        mouse.move(from);
        mouse.press(from, Qt::MouseButton(mouseButton));
        mouse.move(to);
        mouse.release(to, Qt::MouseButton(mouseButton));
        QCOMPARE(log.emitted(), emitted);
    }

    // Slots run before the scene hands the release on: the button still shows its pressed
    // picture, and the hover picture only afterwards.
    void signalComesBeforeTheButtonSeesTheRelease()
    {
        InstallScene page(false);
        Button *install = buttonNamed(&page, QStringLiteral("install"));
        // Through a pixmap as the button's own, so both sides make the same round trip.
        const auto picture = [](const QString &file) {
            return QPixmap(QStringLiteral(":/multiplatform/assets/img/%1.png").arg(file))
                .toImage()
                .convertToFormat(QImage::Format_ARGB32);
        };
        QImage seen;
        connect(&page, &InstallScene::installClicked, this,
                [&] { seen = install->pixmap().toImage().convertToFormat(QImage::Format_ARGB32); });
        SceneMouse(&page).click(SceneMouse::pointOn(install));
        QCOMPARE(seen, picture(QStringLiteral("button_install_active")));
        QCOMPARE(install->pixmap().toImage().convertToFormat(QImage::Format_ARGB32),
                 picture(QStringLiteral("button_install_hover")));
    }

    // The same through a view as the window shows pages, with real widget mouse events.
    void clickThroughAView()
    {
        // A view hands whole pixels to the scene: aim at the pixel, not at its centre.
        auto pixelOf = [](const QGraphicsView &view, const QGraphicsItem *item) {
            return view.mapFromScene(SceneMouse::pointOn(item) - QPointF(0.5, 0.5));
        };
        std::unique_ptr<BaseScene> page(SamplePages::make(QStringLiteral("install")));
        QGraphicsView view(page.get());
        setUpPageView(&view);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        SignalLog log(page.get());
        const QPoint manual = pixelOf(view, buttonNamed(page.get(), QStringLiteral("manual")));
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, manual);
        const QPoint install = pixelOf(view, buttonNamed(page.get(), QStringLiteral("install")));
        QTest::mouseClick(view.viewport(), Qt::RightButton, {}, install);
        QCOMPARE(log.emitted(), QStringLiteral("manualClicked,installClicked"));
    }

    // The keyboard works each page as the mouse does: Enter and Space press the focused
    // button, at first the page's main button; Tab goes through the visible buttons and the
    // links, top to bottom; Enter opens a link.
    void keysWorkThePage_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("emitted");
        QTest::addColumn<QString>("opened");
        const QString faq = QStringLiteral("http://corvanelabs.com/l/pellmark/faq/");
        const QString changelog = QStringLiteral("http://corvanelabs.com/l/pellmark/changelog/");
        const QString mail = QStringLiteral("mailto:support@corvanelabs.com");
        auto row = [](const char *name, const char *page, const char *keys, const char *emitted,
                      const QString &opened = QString()) {
            QTest::newRow(name) << QString::fromLatin1(page) << QString::fromLatin1(keys)
                                << QString::fromLatin1(emitted) << opened;
        };
        row("install, Return", "install", "Return", "installClicked");
        row("install, keypad Enter", "install", "Enter", "installClicked");
        row("install, Space", "install", "Space", "installClicked");
        row("install, Tab to manual", "install", "Tab Return", "manualClicked");
        row("install, Tab round", "install", "Tab Tab Space", "installClicked");
        row("install, Shift+Tab", "install", "Backtab Space", "manualClicked");
        row("install, other keys", "install", "A Left Escape", "");
        row("uninstall", "uninstall", "Return", "installClicked");
        row("uninstall, hidden manual", "uninstall", "Tab Return", "installClicked");
        row("progress, buttons hidden", "install-progress-1", "Return Tab Space", "");
        row("start", "finish", "Return", "startClicked");
        row("update, changelog", "update", "Tab Return", "", changelog);
        row("update, start after the link", "update", "Tab Tab Return", "startClicked");
        row("quit", "uninstall-finish", "Space", "quitClicked");
        row("findps", "not-found", "Return", "findClicked");
        row("not-found, mail", "not-found", "Tab Return", "", mail);
        row("not-found, Space on a link", "not-found", "Tab Space", "");
        row("not-compatible", "not-compatible", "Space", "findClicked");
        row("failed, no button", "failed", "Return Space", "");
        row("failed, FAQ", "failed", "Tab Return", "", faq);
        row("running", "running", "Tab Return Space", "");
    }
    void keysWorkThePage()
    {
        QFETCH(QString, page);
        QFETCH(QString, keys);
        QFETCH(QString, emitted);
        QFETCH(QString, opened);
        std::unique_ptr<BaseScene> scene(SamplePages::make(page));
        QVERIFY(scene);
        UrlRecorder links;
        SignalLog log(scene.get());
        SceneKeys::type(scene.get(), keys);
        QCOMPARE(log.emitted(), emitted);
        QCOMPARE(links.opened(), opened);
    }

    // The pressed picture shows while the key is down; the signal comes with the release,
    // while it still shows, as with the mouse. A held key repeats nothing.
    void keyPressLooksLikeAClick()
    {
        std::unique_ptr<BaseScene> page(SamplePages::make(QStringLiteral("install")));
        Button *install = buttonNamed(page.get(), QStringLiteral("install"));
        SignalLog log(page.get());
        QImage seen;
        connect(static_cast<InstallScene *>(page.get()), &InstallScene::installClicked, this,
                [&] { seen = shown(install); });

        SceneKeys::press(page.get(), QStringLiteral("Space"));
        QCOMPARE(shown(install), picture(QStringLiteral("button_install_active")));
        SceneKeys::press(page.get(), QStringLiteral("Space"), true);
        QCOMPARE(log.emitted(), QString());
        SceneKeys::release(page.get(), QStringLiteral("Space"));
        QCOMPARE(log.emitted(), QStringLiteral("installClicked"));
        QCOMPARE(seen, picture(QStringLiteral("button_install_active")));
        // The focus was never shown, so the button is at rest again.
        QCOMPARE(shown(install), picture(QStringLiteral("button_install")));
    }

    // Where Tab went shows as the pointer would show it: a button's hover picture, a link's
    // words selected.
    void focusShows()
    {
        std::unique_ptr<BaseScene> page(SamplePages::make(QStringLiteral("install")));
        Button *install = buttonNamed(page.get(), QStringLiteral("install"));
        Button *manual = buttonNamed(page.get(), QStringLiteral("manual"));
        QCOMPARE(page->keyboardFocusItem(), install);
        SceneKeys::type(page.get(), QStringLiteral("Tab"));
        QCOMPARE(page->keyboardFocusItem(), manual);
        QCOMPARE(shown(manual), picture(QStringLiteral("button_manual_hover")));
        QCOMPARE(shown(install), picture(QStringLiteral("button_install")));
        SceneKeys::type(page.get(), QStringLiteral("Tab"));
        QCOMPARE(shown(manual), picture(QStringLiteral("button_manual")));
        QCOMPARE(shown(install), picture(QStringLiteral("button_install_hover")));
        // The pointer leaving does not take the focus look away.
        SceneMouse mouse(page.get());
        mouse.move(SceneMouse::pointOn(install));
        mouse.move(QPointF(0.5, 20.5));
        QCOMPARE(shown(install), picture(QStringLiteral("button_install_hover")));

        std::unique_ptr<BaseScene> failed(SamplePages::make(QStringLiteral("failed")));
        // The FAQ line, then the line that opens the log.
        const QList<QGraphicsItem *> reachable = failed->focusableItems();
        QCOMPARE(reachable.size(), 2);
        auto *line = dynamic_cast<QGraphicsTextItem *>(reachable.first());
        QVERIFY(line);
        QVERIFY(!line->textCursor().hasSelection());
        SceneKeys::type(failed.get(), QStringLiteral("Tab"));
        QCOMPARE(line->textCursor().selectedText(), QStringLiteral("FAQ"));
    }
};

QTEST_MAIN(TestClickDispatch)
#include "tst_clickdispatch.moc"
