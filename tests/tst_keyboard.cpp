/*
 * Drives the installer's main window by keys and through the accessibility interface, against a
 * fixture whose worker, utility and watcher are fakes. open() builds a fresh window on a named
 * page and hands the fake worker a shared semaphore that either lets a run pass or holds it at its
 * start. type() sends named keys to the window handle, and outcome() folds dialogs, launches and
 * the current page into one string that data rows compare against. init() must set up the fixture
 * before each test, and cleanup() reopens the gate before tearing the fixture down.
 */
#include "controller/mainwindow.h"
#include "scenekeys.h"
#include "scenemouse.h"
#include "scenes/basescene.h"
#include "scenes/button.h"
#include "scenes/errorscene.h"
#include "scenes/finishscene.h"
#include "scenes/installscene.h"
#include "scenes/notfoundscene.h"
#include "system/runlock.h"
#include "testfiles.h"
#include "urlrecorder.h"
#include "windowfixture.h"

#include <QAccessible>
#include <QApplication>
#include <QGraphicsView>
#include <QSemaphore>
#include <QTest>

#include <memory>

// The window from the keyboard and through a screen reader's eyes, with fake platform
// objects: keys on the real window drive the flow as clicks do.
class TestKeyboard : public QObject, private WindowFixture
{
    Q_OBJECT

private:
    // Shared with the fake worker through open(): permits let a run go on, and draining them holds
    // a run at its start until a test releases one.
    QSemaphore gate;
    // Kept as a member so the lock stays held for the whole test; cleanup() resets it only after
    // endTest().
    std::unique_ptr<RunLock> otherRun; // another run holding the machine

    // A window on the page named, shown and active, as the user meets it:
    //   "install", "uninstall", "finish", "uninstall-finish", "update", "running", "failed",
    //   "not-found", "not-compatible", "progress" (a run held at its start), "another-run"
    //   (waiting for another run to end).
    bool open(const QString &name)
    {
        // "not-compatible" gets one installation built from a different argument than the rest,
        // "not-found" gets an empty list, and every other page gets one installation.
        QList<PhotoshopInstall> installations;
        if (name == QLatin1String("not-compatible"))
            installations = {installation(60)};
        else if (name != QLatin1String("not-found"))
            installations = {installation(90)};
        // The second argument is true for both "uninstall" and "uninstall-finish", because both
        // names start with "uninstall".
        make(installations, name.startsWith(QLatin1String("uninstall")));
        worker->gate = &gate;
        // Key clicks go to the active window, so a row typed before activation would reach
        // nothing; a failed wait makes the caller's QVERIFY fail.
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window.data()))
            return false;
        // Released only after the window is active; the "progress" branch below drains these
        // permits again.
        gate.release(100); // runs go through unless a row holds them
        // Matches both "finish" and "uninstall-finish"; the run is let through and the page waited
        // for, since it arrives after the run ends.
        if (name.endsWith(QLatin1String("finish"))) {
            window->startInstall();
            return waitForPage(window->finishScene());
        }
        if (name == QLatin1String("update")) {
            window->finishInstall(true);
        } else if (name == QLatin1String("failed")) {
            window->failedInstall();
        } else if (name == QLatin1String("running")) {
            // Both fakes report the program as running before install() is called, so the window
            // stops on the running page; rows expect "runningScene".
            util->running = true;
            watcher->running = true;
            window->install();
        } else if (name == QLatin1String("another-run")) {
            QString error;
            // Takes the same lock name the fake worker uses, so install() finds the machine held
            // and the window waits on the another-run page.
            otherRun = std::make_unique<RunLock>(runLockScope(), FakeInstallWorker::lockName());
            if (!otherRun->tryAcquire(&error))
                return false;
            window->install();
        } else if (name == QLatin1String("progress")) {
            // Takes every permit just released, so install() starts a run that stays held until a
            // test calls gate.release().
            gate.acquire(gate.available());
            window->install();
        }
        return true;
    }

    // What the window did, in words a row can name.
    QString outcome() const
    {
        // Parts are joined in a fixed order (dialog, launch, page), e.g. a dialog shown with the
        // window still on the install page gives "dialog, installScene".
        QStringList said;
        if (util->dialogs)
            said << QStringLiteral("dialog");
        if (!util->launched.isEmpty())
            said << QStringLiteral("Photoshop started");
        // A hidden window reports "closed" in place of the page's object name, which is how Escape
        // and Alt+F4 rows check a close.
        said << (window->isVisible() ? page()->objectName() : QStringLiteral("closed"));
        return said.join(QStringLiteral(", "));
    }

    // Key events as the system hands them to the window, shortcuts included.
    void type(const QString &keys)
    {
        // Names are separated by spaces, e.g. "Tab Return" gives two key clicks, Tab then Return,
        // in that order.
        const QStringList names = keys.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (const QString &name : names) {
            // "Alt+F4" is mapped here to F4 with the Alt modifier; every other name is looked up
            // through SceneKeys.
            const bool alt = name == QLatin1String("Alt+F4");
            const Qt::Key key = alt ? Qt::Key_F4 : SceneKeys::key(name);
            const Qt::KeyboardModifiers modifiers =
                alt ? Qt::AltModifier : SceneKeys::modifiers(name);
            // Sent to the window handle rather than a widget, so the keys pass through the
            // window's own key and shortcut handling.
            QTest::keyClick(window->windowHandle(), key, modifiers);
        }
    }

    // Returns the first Button item on the current page whose name matches, or nullptr when the
    // page has none.
    Button *button(const QString &name) const
    {
        const QList<QGraphicsItem *> items = page()->items();
        for (QGraphicsItem *item : items) {
            auto *found = dynamic_cast<Button *>(item);
            if (found && found->name == name)
                return found;
        }
        return nullptr;
    }

private slots:
    void init() { QVERIFY(startTest()); }
    void cleanup()
    {
        // Any run still held by a "progress" row is let through before endTest() runs, so it is
        // not left waiting on the gate.
        gate.release(100);
        endTest();
        otherRun.reset();
    }

    // Each row goes once by keys and, where the page has that button, once more by a click on
    // it: both end the same way.
    void keysDriveTheFlowAsClicksDo_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("click");
        QTest::addColumn<QString>("outcome");
        auto row = [](const char *page, const char *keys, const char *click, const char *outcome) {
            // Rows are named "page: keys", e.g. "install: Tab Return", which keeps the two Escape
            // rows of one page distinct.
            QTest::newRow(
                qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(page), QLatin1String(keys))))
                << QString::fromLatin1(page) << QString::fromLatin1(keys)
                << QString::fromLatin1(click) << QString::fromLatin1(outcome);
        };
        // The click column names the button a second pass presses; an empty one means the page has
        // no such button and only keys are tried.
        row("install", "Return", "install", "finishScene");
        row("install", "Space", "install", "finishScene");
        row("install", "Tab Return", "manual", "dialog, installScene");
        row("install", "Escape", "", "closed");
        row("install", "Alt+F4", "", "closed");
        row("running", "Return Tab Space", "", "runningScene");
        row("running", "Escape", "", "closed");
        row("another-run", "Return Tab Space", "", "anotherRunScene");
        row("another-run", "Escape", "", "closed");
        // A held run keeps the window on the install page whatever is typed; Escape and Alt+F4 are
        // refused while the run lasts.
        row("progress", "Return Tab Space", "", "installScene");
        row("progress", "Escape Alt+F4", "", "installScene");
        row("finish", "Return", "start", "Photoshop started, closed");
        row("update", "Space", "start", "Photoshop started, closed");
        row("failed", "Return", "", "failedScene");
        row("failed", "Escape", "", "closed");
        row("not-found", "Return", "findps", "dialog, notFoundScene");
        row("not-compatible", "Space", "findps", "dialog, notCompatibleScene");
        row("uninstall", "Return", "uninstall", "finishScene");
        row("uninstall-finish", "Space", "quit", "closed");
    }
    void keysDriveTheFlowAsClicksDo()
    {
        QFETCH(QString, page);
        QFETCH(QString, keys);
        QFETCH(QString, click);
        QFETCH(QString, outcome);
        UrlRecorder links;
        QVERIFY(open(page));
        // Keys only reach the scene when the view holds the focus, so this guards every row
        // against typing into nothing.
        QCOMPARE(QApplication::focusWidget(), window->view);
        type(keys);
        // The finish page arrives only after the fake run ends, so it is awaited before the
        // outcome is compared.
        if (outcome == QLatin1String("finishScene"))
            QVERIFY(waitForPage(window->finishScene()));
        QCOMPARE(this->outcome(), outcome);
        // No row may open a link in the desktop browser by keys alone.
        QCOMPARE(links.opened(), QString());
        if (click.isEmpty())
            return;

        // The first pass may have closed the window or moved it on, so the same page is built
        // again for the click.
        QVERIFY(open(page));
        // The mouse cannot hit the first page before it has faded in.
        Button *target = button(click);
        QVERIFY(QTest::qWaitFor([&] { return target->opacity() == 1.0; }));
        // Clicks the button's centre in scene coordinates; the outcome must equal the one the keys
        // produced.
        SceneMouse(this->page()).click(SceneMouse::pointOn(target));
        if (outcome == QLatin1String("finishScene"))
            QVERIFY(waitForPage(window->finishScene()));
        QCOMPARE(this->outcome(), outcome);
    }

    // A close by Escape or Alt+F4 is refused during a run like any other; afterwards it works.
    void closingByKeyWaitsForTheRun()
    {
        QVERIFY(open(QStringLiteral("progress")));
        QCOMPARE(page(), window->installScene());
        // Escape and Alt+F4 are sent as two separate calls, and each must be refused on its own.
        type(QStringLiteral("Escape"));
        type(QStringLiteral("Alt+F4"));
        QVERIFY(window->isVisible());
        // The window reports it cannot close while the run is held at its start.
        QVERIFY(!window->canClose);
        // One permit is enough to let the held run finish.
        gate.release();
        QVERIFY(waitForPage(window->finishScene()));
        // With the run over, the same key that was refused now closes the window.
        type(QStringLiteral("Escape"));
        QVERIFY(!window->isVisible());
    }

    // The whole install from the keyboard, the manual choice included.
    void manualChoiceFromTheKeyboard()
    {
        QVERIFY(open(QStringLiteral("not-found")));
        // A file is written in place first so the chosen path exists when the window checks it.
        QVERIFY(TestFiles::write(path("Adobe Photoshop CC 2015/Photoshop.exe"), "MZ"));
        // Plays the answer of the file dialog that Return opens on the not-found page.
        util->chosenFile = path("Adobe Photoshop CC 2015/Photoshop.exe");
        type(QStringLiteral("Return"));
        QVERIFY(waitForPage(window->finishScene()));
        // Return on the finish page launches the program and closes the window, giving the
        // three-part outcome below.
        type(QStringLiteral("Return"));
        QCOMPARE(outcome(), QStringLiteral("dialog, Photoshop started, closed"));
    }

    void linksOpenFromTheKeyboard()
    {
        UrlRecorder links;
        QVERIFY(open(QStringLiteral("failed")));
        // Tab moves from the page's start to its first link, and Return opens it; the window must
        // stay open afterwards.
        type(QStringLiteral("Tab Return"));
        QCOMPARE(links.opened(), QStringLiteral("http://corvanelabs.com/l/pellmark/faq/"));
        QVERIFY(window->isVisible());
    }

    // A screen reader hears the page's title and text as the view's name and description, and
    // finds its buttons and links as the view's children.
    void screenReaderSeesThePage_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QStringList>("children");
        // Each expected child reads "name, role", in the order the view lists its children.
        QTest::newRow("install") << "install"
                                 << "Pellmark 1.1.1"
                                 << ""
                                 << QStringList{"Install now, button",
                                                "Select Photoshop manually, button"};
        QTest::newRow("uninstall") << "uninstall"
                                   << "Pellmark 1.1.1"
                                   << "" << QStringList{"Uninstall, button"};
        QTest::newRow("progress") << "progress"
                                  << "Pellmark 1.1.1"
                                  << "Installing..." << QStringList{};
        QTest::newRow("running")
            << "running"
            << "Pellmark 1.1.1"
            << "Your Photoshop is opened. Please close it so we can continue installing."
            << QStringList{};
        QTest::newRow("failed") << "failed"
                                << "Pellmark 1.1.1"
                                << "Installation process failed. Check out FAQ Open the log"
                                << QStringList{"FAQ, link", "Open the log, link"};
        QTest::newRow("finish") << "finish"
                                << "Let the magic begin now!"
                                << "If you can't find Pellmark inside Photoshop, please click "
                                   "Window > Extensions > Pellmark to open it."
                                << QStringList{"Start Photoshop, button"};
        QTest::newRow("update") << "update"
                                << "You are all up to date now!"
                                << "If you are curious about what changed, please see the "
                                   "changelog."
                                << QStringList{"changelog, link", "Start Photoshop, button"};
        QTest::newRow("uninstall-finish")
            << "uninstall-finish"
            << "It's gone!"
            << "Pellmark was successfully uninstalled." << QStringList{"Quit installer, button"};
        QTest::newRow("not-found")
            << "not-found"
            << "There is no Photoshop on this computer"
            << "We are sorry, but we require Photoshop CC or higher. In case of refund please "
               "contact us at support@corvanelabs.com"
            << QStringList{"support@corvanelabs.com, link", "Find Photoshop, button"};
        QTest::newRow("not-compatible")
            << "not-compatible"
            << "Your Photoshop is not compatible"
            << "We are sorry, but Photoshop CS6 and lower doesn't have Plugin API we need. In "
               "case of refund please contact us at support@corvanelabs.com"
            << QStringList{"support@corvanelabs.com, link", "Find Photoshop, button"};
    }
    void screenReaderSeesThePage()
    {
        QFETCH(QString, page);
        QFETCH(QString, name);
        QFETCH(QString, description);
        QFETCH(QStringList, children);
        QVERIFY(open(page));
        // The view is the only accessible object the test asks for; the page's title, text and
        // items are all read through it.
        QAccessibleInterface *view = QAccessible::queryAccessibleInterface(window->view);
        QVERIFY(view);
        QCOMPARE(view->text(QAccessible::Name), name);
        QCOMPARE(view->text(QAccessible::Description), description);
        QStringList heard;
        for (int i = 0; i < view->childCount(); ++i) {
            QAccessibleInterface *child = view->child(i);
            QVERIFY(child);
            // Each child must point back to the view and find its own index, or a reader walking
            // the tree would lose its place.
            QCOMPARE(child->parent(), view);
            QCOMPARE(view->indexOfChild(child), i);
            // Roles other than button and link read "other", so an unexpected role fails the list
            // comparison at the end.
            const QString role = child->role() == QAccessible::Button ? QStringLiteral("button")
                                 : child->role() == QAccessible::Link ? QStringLiteral("link")
                                                                      : QStringLiteral("other");
            heard << child->text(QAccessible::Name) + QStringLiteral(", ") + role;
            QVERIFY(!child->state().invisible);
            // Where the item is on the screen, so that a reader can point it out.
            QVERIFY(view->rect().contains(child->rect()));
            // Hit-testing the child's centre must give back the same child, so pointing at the
            // screen finds the item.
            QCOMPARE(view->childAt(child->rect().center().x(), child->rect().center().y()), child);
        }
        QCOMPARE(heard, children);
    }

    // The run's status line reaches the description as it changes.
    void descriptionFollowsTheRun()
    {
        QVERIFY(open(QStringLiteral("progress")));
        QAccessibleInterface *view = QAccessible::queryAccessibleInterface(window->view);
        QCOMPARE(view->text(QAccessible::Description), QStringLiteral("Installing..."));
        // The description is compared straight after setText() with no wait, so the view must read
        // the page's text live.
        window->installScene()->setText(QStringLiteral("Finishing..."));
        QCOMPARE(view->text(QAccessible::Description), QStringLiteral("Finishing..."));
    }

    // Tab moves a screen reader's focus too, and its press action is a click.
    void screenReaderFollowsTheFocus()
    {
        QVERIFY(open(QStringLiteral("install")));
        QAccessibleInterface *view = QAccessible::queryAccessibleInterface(window->view);
        // Child 0 is the install button and child 1 the manual choice, the order the "install" row
        // lists.
        QAccessibleInterface *install = view->child(0);
        QAccessibleInterface *manual = view->child(1);
        QCOMPARE(view->focusChild(), install);
        QVERIFY(install->state().focused);
        QVERIFY(!manual->state().focused);
        type(QStringLiteral("Tab"));
        QCOMPARE(view->focusChild(), manual);
        QVERIFY(manual->state().focused);
        QVERIFY(!install->state().focused);

        QAccessibleActionInterface *action = manual->actionInterface();
        QVERIFY(action);
        // Pressing is the only action offered, and doing it must match clicking the manual button:
        // a dialog, still on the install page.
        QCOMPARE(action->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
        action->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(outcome(), QStringLiteral("dialog, installScene"));
    }
};

// QTEST_MAIN starts a full application, which the window, its focus handling and the accessibility
// interface need.
QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
