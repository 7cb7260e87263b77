/*
 * MainWindow shows the installer's pages one at a time as scenes in a single QGraphicsView. page()
 * builds each page the first time it is asked for, through makePage(), and registerPage() names it
 * and stores it. firstPage() picks the starting page from what photoshopUtil detected. Two threads
 * do the work. PhotoshopWorker waits for a running Photoshop to close and then emits ready, which
 * calls startInstall(). The install worker runs the install or uninstall and reports progress,
 * finished or failed back to this window. A run begins only once: runStarted and the run lock
 * guard it, runLockTimer retries the lock each second, and canClose blocks closing while a run is
 * going.
 */
#include "controller/mainwindow.h"

#include "controller/commandline.h"
#include "controller/failurecause.h"

#include "controller/photoshopworker.h"
#include "install/baseinstallworker.h"
#include "pellmarkconfig.h"
#include "photoshop/basephotoshoputil.h"
#include "scenes/basescene.h"
#include "scenes/errorscene.h"
#include "scenes/finishscene.h"
#include "scenes/installscene.h"
#include "scenes/notfoundscene.h"
#include "scenes/pageviewaccessible.h"
#include "scenes/sizediconengine.h"
#include "system/safefolder.h"

#include <QAccessible>
#include <QCloseEvent>
#include <QDebug>
#include <QGraphicsView>
#include <QIcon>
#include <QParallelAnimationGroup>
#include <QShortcut>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <algorithm>

namespace {

const QString faqUrl = QStringLiteral(PELLMARK_FAQ_URL);
const QString changelogUrl = QStringLiteral(PELLMARK_CHANGELOG_URL);
const QString supportEmail = QStringLiteral(PELLMARK_SUPPORT_EMAIL);
const QString productName = QStringLiteral(PELLMARK_PRODUCT_NAME);

} // namespace

MainWindow::MainWindow(const QStringList &arguments, BasePhotoshopUtil *photoshopUtil,
                       BasePhotoshopUtil *watcherUtil, BaseInstallWorker *installWorker,
                       const QString &logPath, QWidget *parent)
    : QMainWindow(parent)
    , installWorker(installWorker)
    , photoshopUtil(photoshopUtil)
    , logPath(logPath)
    , runLock(installWorker->newRunLock())
{
    // The page layouts are drawn for this fixed logical size.
    setFixedSize(418, 490);
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    setWindowTitle(productName + QLatin1Char(' ') + QStringLiteral(PELLMARK_PRODUCT_VERSION));
    // Stays true until startInstall() starts a run; finishInstall() and showFailure() set it back.
    canClose = true;
    uninstallMode = isUninstallMode(arguments);

    // Each size decoded when the system asks for it (Windows: the small and the large icon).
    QIcon icon(new SizedIconEngine);
    // Every size is registered up front; SizedIconEngine decodes only the ones the system asks
    // for.
    for (int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/multiplatform/assets/img/icon_%1.png").arg(size));
    setWindowIcon(icon);

    setStyleSheet(QStringLiteral("background: #ffffff"));
    view = new QGraphicsView(this);
    view->setStyleSheet(QStringLiteral("QGraphicsView { border-style: none; }"));
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scene's x origin is the window's horizontal centre: with a width of 418 the scene spans
    // x from -209 to 209, so pages can centre items at x 0.
    view->setSceneRect(-(width() / 2), 0, width(), height());
    setCentralWidget(view);
    // The keyboard works the pages from the start; screen readers see their buttons and links.
    view->setFocus();
    // The factory is installed for the whole application, so every page view built later is
    // described through it.
    QAccessible::installFactory(pageAccessibleFactory);
    // Escape closes the window as its close button does: never during a run. Alt+F4 is the
    // system's own on Windows; elsewhere it may reach the window as a key.
    for (const QKeySequence &keys :
         {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::ALT | Qt::Key_F4)})
        connect(new QShortcut(keys, this), &QShortcut::activated, this, &QWidget::close);

    // Owned by the window from here on. watcherUtil is not parented here, because it goes to the
    // worker on the other thread.
    photoshopUtil->setParent(this);
    // Must be set before detectInstallations(), which decides where to look and so which first
    // page follows.
    photoshopUtil->allUsers = CommandLine::parse(arguments).allUsers;
    photoshopUtil->detectInstallations();

    // Only the first page is built before the first paint; the others when first needed.
    const Page first = firstPage();
    BaseScene *page = this->page(first);
    // Tested in the same order firstPage() uses, so the cause matches the reason the Failed page
    // was chosen.
    if (first == Page::Failed && !photoshopUtil->machineRefusal.isEmpty())
        setFailureCause(RunFailure::MachineRefused);
    else if (first == Page::Failed && photoshopUtil->registryUnreadable)
        setFailureCause(RunFailure::RegistryUnreadable);
    showPage(page);
    // The page's own animation starts only after its fade-in has finished.
    connect(page->fadeIn(), &QAbstractAnimation::finished, page, &BaseScene::startAnimation);

    // Registered before the workers start: runInstall carries the installations to another thread,
    // and a queued signal's argument types must be known to Qt's meta-type system.
    registerPhotoshopInstallMetaType();
    startWorkers(watcherUtil);

    // Only takeRunLock() starts this timer. Each tick calls startInstall() again, which tries the
    // lock again.
    runLockTimer = new QTimer(this);
    runLockTimer->setInterval(1000);
    connect(runLockTimer, &QTimer::timeout, this, &MainWindow::startInstall);
}

MainWindow::~MainWindow()
{
    // The workers go with their threads; both must have ended before the threads are destroyed.
    photoshopThread->quit();
    installThread->quit();
    photoshopThread->wait();
    installThread->wait();
}

bool MainWindow::showOnScreen()
{
    // show() alone does not report failure; the window counts as shown only if a native window
    // handle exists afterwards.
    show();
    // Qt has logged the system's refusal already; the widget stays without a window.
    if (windowHandle() && windowHandle()->handle())
        return true;
    qCritical() << QStringLiteral("Unable to create the window: the run ends with exit code 1 "
                                  "rather than go on unseen");
    return false;
}

bool MainWindow::isUninstallMode(const QStringList &arguments)
{
    // Reads the whole command line; only its uninstall flag is used here.
    return CommandLine::parse(arguments).uninstall;
}

BaseScene *MainWindow::makePage(Page which)
{
    switch (which) {
    case Page::Install: {
        // Each page is parented to the window and stays in pageRegistry for the rest of the run.
        auto *scene = new InstallScene(uninstallMode, this);
        connect(scene, &InstallScene::installClicked, this, &MainWindow::install);
        connect(scene, &InstallScene::manualClicked, this, &MainWindow::manualInstall);
        return scene;
    }
    case Page::AnotherRun:
        return new ErrorScene(
            this,
            QStringLiteral("Another installation or uninstallation\nof %1 is running. The %2\n"
                           "continues when that run has ended.")
                .arg(productName, uninstallMode ? QStringLiteral("uninstallation")
                                                : QStringLiteral("installation")));
    case Page::Running:
        return new ErrorScene(
            this, uninstallMode ? QStringLiteral("Your photoshop is opened. Please close it\nso we "
                                                 "can continue uninstalling.")
                                : QStringLiteral("Your Photoshop is opened. Please close it\nso we "
                                                 "can continue installing."));
    case Page::Failed:
        // The permission line comes with the cause, when that is the cause.
        if (uninstallMode)
            return new ErrorScene(this, QStringLiteral("Uninstallation process failed."));
        return new ErrorScene(this, QStringLiteral("Installation process failed.\nCheck out <a "
                                                   "href='%1' style='color: #5fb7f3;'>FAQ</a>")
                                        .arg(faqUrl));
    case Page::Finish: {
        if (uninstallMode) {
            auto *scene = new FinishScene(
                true, this, QStringLiteral("It's gone!"),
                QStringLiteral("%1 was successfully uninstalled.").arg(productName));
            connect(scene, &FinishScene::quitClicked, this, &MainWindow::close);
            return scene;
        }
        auto *scene =
            new FinishScene(false, this, QStringLiteral("Let the magic begin now!"),
                            QStringLiteral("If you can't find %1 inside Photoshop, please "
                                           "click\nWindow > Extensions > %1 to open it.")
                                .arg(productName));
        connect(scene, &FinishScene::startClicked, this, &MainWindow::runPhotoshop);
        return scene;
    }
    case Page::Update: {
        auto *scene = new FinishScene(
            false, this, QStringLiteral("You are all up to date now!"),
            QStringLiteral("If you are curious about what changed,\nplease see the <a "
                           "href='%1' style='color: #5fb7f3;'>changelog</a>.")
                .arg(changelogUrl));
        connect(scene, &FinishScene::startClicked, this, &MainWindow::runPhotoshop);
        return scene;
    }
    case Page::NotFound: {
        auto *scene = new NotFoundScene(
            this, QStringLiteral("There is no Photoshop on this computer"),
            QStringLiteral("We are sorry, but we require Photoshop CC or\nhigher. In "
                           "case of refund please contact us at\n"
                           "<a href='mailto:%1' style='color: #5fb7f3;'>%1</a>")
                .arg(supportEmail));
        connect(scene, &NotFoundScene::findClicked, this, &MainWindow::manualInstall);
        return scene;
    }
    case Page::NotCompatible: {
        auto *scene = new NotFoundScene(
            this, QStringLiteral("Your Photoshop is not compatible"),
            QStringLiteral("We are sorry, but Photoshop CS6 and lower\ndoesn't have Plugin API we "
                           "need. In case of\n"
                           "refund please contact us at <a href='mailto:%1' style='color: "
                           "#5fb7f3;'>%1</a>")
                .arg(supportEmail));
        connect(scene, &NotFoundScene::findClicked, this, &MainWindow::manualInstall);
        return scene;
    }
    }
    return nullptr;
}

namespace {

// Every page with its name, which the log gives when it is shown.
const QList<QPair<MainWindow::Page, QString>> &pageNames()
{
    using Page = MainWindow::Page;
    // This order is also the order pages() returns.
    static const QList<QPair<Page, QString>> names = {
        {Page::Install, QStringLiteral("installScene")},
        {Page::Running, QStringLiteral("runningScene")},
        {Page::AnotherRun, QStringLiteral("anotherRunScene")},
        {Page::Failed, QStringLiteral("failedScene")},
        {Page::Finish, QStringLiteral("finishScene")},
        {Page::Update, QStringLiteral("updateScene")},
        {Page::NotFound, QStringLiteral("notFoundScene")},
        {Page::NotCompatible, QStringLiteral("notCompatibleScene")}};
    return names;
}

} // namespace

void MainWindow::registerPage(Page which, BaseScene *scene)
{
    // A linear scan; a page missing from pageNames() would keep an empty object name in the log.
    for (const auto &[page, name] : pageNames()) {
        if (page == which)
            scene->setObjectName(name);
    }
    // A page that changes its text while another page is shown does not overwrite the description
    // of the visible page.
    connect(scene, &BaseScene::textChanged, this, [this, scene] {
        if (view && view->scene() == scene)
            describePage(scene);
    });
    pageRegistry.insert(which, scene);
}

BaseScene *MainWindow::page(Page which)
{
    // value() gives null for a page not yet built, which is what triggers building it here.
    BaseScene *scene = pageRegistry.value(which);
    if (!scene) {
        scene = makePage(which);
        registerPage(which, scene);
    }
    return scene;
}

InstallScene *MainWindow::installScene()
{
    // The static_casts below rely on makePage() building exactly this scene type for each Page.
    return static_cast<InstallScene *>(page(Page::Install));
}

FinishScene *MainWindow::finishScene()
{
    return static_cast<FinishScene *>(page(Page::Finish));
}

FinishScene *MainWindow::updateScene()
{
    return static_cast<FinishScene *>(page(Page::Update));
}

ErrorScene *MainWindow::runningScene()
{
    return static_cast<ErrorScene *>(page(Page::Running));
}

ErrorScene *MainWindow::anotherRunScene()
{
    return static_cast<ErrorScene *>(page(Page::AnotherRun));
}

ErrorScene *MainWindow::failedScene()
{
    return static_cast<ErrorScene *>(page(Page::Failed));
}

NotFoundScene *MainWindow::notFoundScene()
{
    return static_cast<NotFoundScene *>(page(Page::NotFound));
}

NotFoundScene *MainWindow::notCompatibleScene()
{
    return static_cast<NotFoundScene *>(page(Page::NotCompatible));
}

QList<MainWindow::Page> MainWindow::pages()
{
    QList<Page> all;
    for (const auto &entry : pageNames())
        all.append(entry.first);
    return all;
}

MainWindow::Page MainWindow::firstPage() const
{
    // Nothing is run on a machine that is not an administrator's, an uninstall neither.
    if (!photoshopUtil->machineRefusal.isEmpty())
        return Page::Failed;
    if (uninstallMode)
        return Page::Install;
    switch (photoshopUtil->discovery()) {
    case BasePhotoshopUtil::Discovery::MachineRefused:
    case BasePhotoshopUtil::Discovery::RegistryUnreadable:
        return Page::Failed;
    case BasePhotoshopUtil::Discovery::NoneCompatible:
        return Page::NotCompatible;
    case BasePhotoshopUtil::Discovery::Usable:
        return Page::Install;
    case BasePhotoshopUtil::Discovery::NoneFound:
    case BasePhotoshopUtil::Discovery::NoExtensionsFolder:
        break;
    }
    // The user can still point at a Photoshop by hand.
    return Page::NotFound;
}

void MainWindow::startWorkers(BasePhotoshopUtil *watcherUtil)
{
    // A second util of its own, so the worker thread never shares photoshopUtil with the window.
    photoshopWorker = new PhotoshopWorker(watcherUtil);
    photoshopThread = new QThread(this);
    photoshopWorker->moveToThread(photoshopThread);
    // Deletion waits for the thread's finished signal, which the destructor's quit() and wait()
    // bring about.
    connect(photoshopThread, &QThread::finished, photoshopWorker, &QObject::deleteLater);
    connect(this, &MainWindow::checkIsPhotoshopRunning, photoshopWorker,
            &PhotoshopWorker::startChecking);
    connect(photoshopWorker, &PhotoshopWorker::ready, this, &MainWindow::startInstall);
    photoshopThread->start(QThread::InheritPriority);

    installThread = new QThread(this);
    installWorker->moveToThread(installThread);
    connect(installThread, &QThread::finished, installWorker, &QObject::deleteLater);
    connect(this, &MainWindow::runInstall, installWorker, &BaseInstallWorker::startInstall);
    connect(this, &MainWindow::runUninstall, installWorker, &BaseInstallWorker::startUninstall);
    // To the install page, built when the run first reports.
    connect(installWorker, &BaseInstallWorker::progressChanged, this,
            [this](int step) { installScene()->setProgress(step); });
    connect(installWorker, &BaseInstallWorker::finished, this, &MainWindow::finishInstall);
    connect(installWorker, &BaseInstallWorker::failed, this, &MainWindow::failedInstall);
    connect(installWorker, &BaseInstallWorker::stateTextChanged, this,
            [this](const QString &text) { installScene()->setText(text); });
    installThread->start(QThread::InheritPriority);
}

QString MainWindow::shownPage() const
{
    // The object name registerPage() gave the page; main writes it into the log's last line.
    return view->scene() ? view->scene()->objectName() : QStringLiteral("no page");
}

void MainWindow::showPage(BaseScene *page)
{
    // Which page the user saw is the first thing support asks; once, however often it is shown.
    if (view->scene() != page)
        qDebug() << QStringLiteral("Showing %1").arg(page->objectName());
    view->setScene(page);
    describePage(page);
}

void MainWindow::describePage(const BaseScene *page)
{
    // A screen reader reads the page as the view's name and description.
    view->setAccessibleName(page->title().isEmpty() ? windowTitle() : page->title());
    view->setAccessibleDescription(page->text());
}

void MainWindow::install()
{
    // A running Photoshop sends the user to the Running page. The worker's ready signal later
    // calls startInstall() directly, bypassing this check.
    if (photoshopUtil->isPhotoshopRunning()) {
        showPage(runningScene());
        emit checkIsPhotoshopRunning();
        return;
    }
    startInstall();
}

void MainWindow::startInstall()
{
    // startInstall() can be reached from a click, from the worker's ready signal and from each
    // timer tick; only the first one that gets the lock starts the run.
    if (runStarted) {
        qWarning() << QStringLiteral("A run has already been started");
        return;
    }
    // Taken before the run touches the data folder: another run would remove this one's
    // temporary files and interleave the list with the uninstall entry.
    if (!takeRunLock())
        return;
    // Set only after the lock is held, so a run that is waiting for the lock can still be started
    // by a later call.
    runStarted = true;
    // From here the window cannot be closed until finishInstall() or showFailure().
    canClose = false;
    // A notice of the page the run started from (a too old pick before a compatible one)
    // would stand over the run as if it concerned it.
    installScene()->clearNotice();
    showPage(installScene());
    installScene()->showProgress();
    // The progress is drawn on the page already shown: say where the user's run begins.
    qDebug() << QStringLiteral("The user started the %1")
                    .arg(uninstallMode ? QStringLiteral("uninstall") : QStringLiteral("install"));
    // Both signals cross to the install thread, where the worker runs while the window keeps
    // painting.
    if (uninstallMode)
        emit runUninstall();
    else
        emit runInstall(photoshopUtil->installations);
}

bool MainWindow::takeRunLock()
{
    QString error;
    // There are three outcomes: true means the lock was taken; false with an error means the lock
    // cannot be used; false without an error means another run holds it.
    if (runLock->tryAcquire(&error)) {
        if (runLockTimer->isActive()) {
            runLockTimer->stop();
            qDebug() << QStringLiteral("The other run has ended");
        }
        return true;
    }
    // An unusable lock stops the retries and ends on the Failed page with RunLockUnusable as its
    // cause.
    if (!error.isEmpty()) {
        runLockTimer->stop();
        qCritical() << error;
        showFailure(RunFailure::RunLockUnusable);
        return false;
    }
    // The log line, the waiting page and the timer start only on the first refusal; later ticks
    // retry without showing or logging anything.
    if (!runLockTimer->isActive()) {
        qDebug() << QStringLiteral("Waiting for another run of %1 to end").arg(productName);
        showPage(anotherRunScene());
        runLockTimer->start();
    }
    return false;
}

void MainWindow::finishInstall(bool update)
{
    canClose = true;
    // The worker's flag chooses between the update page and the first-install page.
    showPage(update ? updateScene() : finishScene());
}

void MainWindow::manualInstall()
{
    // A pick still goes through startInstall(), so the Photoshop-running check is skipped, but the
    // lock and runStarted checks still apply.
    if (photoshopUtil->chooseInstallationManually(this)) {
        startInstall();
        return;
    }
    // Closing the dialog on a too old Photoshop would otherwise look like nothing happened.
    if (!photoshopUtil->tooOldChoice.isEmpty() && view->scene()) {
        auto *page = static_cast<BaseScene *>(view->scene());
        page->showNotice(tooOldNotice(photoshopUtil->tooOldChoice));
    }
}

QString MainWindow::tooOldNotice(const QString &photoshop)
{
    return QStringLiteral("%1 is too old for %2;\nit needs Photoshop CC or later.")
        .arg(photoshop, productName);
}

void MainWindow::failedInstall()
{
    // The worker has ended its run: what it left is read here without a race.
    showFailure(installWorker->failure);
}

void MainWindow::showFailure(RunFailure failure)
{
    setFailureCause(failure);
    canClose = true;
    showPage(failedScene());
}

void MainWindow::setFailureCause(RunFailure failure)
{
    const QString reason = FailureCause::text(failure);
    qCritical() << QStringLiteral("The run failed: %1")
                       .arg(reason.isEmpty() ? QStringLiteral("no cause given") : reason);
    QStringList lines;
    // The permission line is only considered for an uninstall, and only if some listed file sits
    // in a folder this process cannot write to.
    if (uninstallMode && lacksRightsFor(installWorker->installedFiles))
        lines << QStringLiteral("Make sure you have permission to uninstall applications.");
    if (!reason.isEmpty())
        lines << reason;
    if (!logPath.isEmpty())
        lines << QStringLiteral("<a href='%1' style='color: #5fb7f3;'>Open the log</a>")
                     .arg(QUrl::fromLocalFile(logPath).toString(QUrl::FullyEncoded));
    // The lines go onto the page one per line, joined with '\n'.
    failedScene()->setCause(lines.join(QLatin1Char('\n')));
}

bool MainWindow::lacksRightsFor(const QSet<QString> &files)
{
    // A file that could not be removed from a folder this process may not change: a run
    // without the rights it needs. Anything else is not the user's permissions.
    return std::any_of(files.cbegin(), files.cend(), [](const QString &file) {
        // The folder is everything before the last '/'; for example, "/a/b/f.txt" gives "/a/b".
        const QString folder = file.left(file.lastIndexOf(QLatin1Char('/')));
        return SafeFolder::exists(folder) && !SafeFolder::isWritableFolder(folder);
    });
}

void MainWindow::runPhotoshop()
{
    // Closing succeeds here because the Finish and Update pages are shown only after canClose is
    // true again.
    photoshopUtil->launchPreferredInstallation();
    close();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // While a run is going, the close button, Escape and Alt+F4 all end up here and are ignored.
    if (canClose) {
        runLockTimer->stop(); // a closed window starts no run
        event->accept();
    } else
        event->ignore();
}
