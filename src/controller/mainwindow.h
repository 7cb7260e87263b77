#pragma once

#include "install/runfailure.h"
#include "photoshop/photoshopinstall.h"
#include "system/runlock.h"

#include <QList>
#include <QMainWindow>
#include <QMap>
#include <QSet>

#include <memory>

class BaseInstallWorker;
class BaseScene;
class BasePhotoshopUtil;
class ErrorScene;
class FinishScene;
class InstallScene;
class NotFoundScene;
class PhotoshopWorker;
class QGraphicsScene;
class QGraphicsView;
class QThread;
class QTimer;

// The installer's only window: finds Photoshop, shows its pages (each built when first needed,
// so that only the first is built before the first paint), and drives the install or uninstall
// run on a worker thread.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // For the given command line, with the given platform objects, which the window takes over:
    // photoshopUtil finds the installations, watcherUtil answers the watcher thread's test.
    // logPath: the log the failure page links to (none when empty).
    MainWindow(const QStringList &arguments, BasePhotoshopUtil *photoshopUtil,
               BasePhotoshopUtil *watcherUtil, BaseInstallWorker *installWorker,
               const QString &logPath = QString(), QWidget *parent = nullptr);
    ~MainWindow() override;

    // Shows the window. False, logged, when the system could not make it (Windows:
    // CreateWindowEx failed): the run would go on where nobody sees or can close it.
    bool showOnScreen();

    // The window's pages, by what each is for. A new page takes a value here, its making in
    // makePage(), the place in the flow that shows it, and its states in the sample pages
    // of the tests (which walk pages()).
    enum class Page {
        Install,
        Running,
        AnotherRun,
        Failed,
        Finish,
        Update,
        NotFound,
        NotCompatible
    };
    // The page, built on first use.
    BaseScene *page(Page which);
    static QList<Page> pages();
    // The page in view, by name ("no page" before the first).
    QString shownPage() const;

    // Whether the command line asks for an uninstall: one argument exactly "/uninstall".
    static bool isUninstallMode(const QStringList &arguments);
    // The notice after a manual choice of a Photoshop too old for the product, by its name.
    static QString tooOldNotice(const QString &photoshop);

    // The window's parts, in the order they are declared.
    QThread *installThread = nullptr;
    QThread *photoshopThread = nullptr;
    BaseInstallWorker *installWorker = nullptr;
    PhotoshopWorker *photoshopWorker = nullptr;
    BasePhotoshopUtil *photoshopUtil = nullptr;
    QGraphicsView *view = nullptr;
    bool uninstallMode = false;
    bool canClose = true;

    // The pages by name, each built on first use.
    InstallScene *installScene();
    FinishScene *finishScene();
    FinishScene *updateScene();
    ErrorScene *runningScene();
    ErrorScene *anotherRunScene(); // another run holds the machine: waiting for it
    ErrorScene *failedScene();
    NotFoundScene *notFoundScene();
    NotFoundScene *notCompatibleScene();

signals:
    void checkIsPhotoshopRunning();
    void runInstall(QList<PhotoshopInstall> installations);
    void runUninstall();

public slots:
    void install();
    void startInstall();
    void finishInstall(bool update);
    void manualInstall();
    void failedInstall();
    void runPhotoshop();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    BaseScene *makePage(Page which);
    // Names the page for the log and keeps its description for screen readers current.
    void registerPage(Page which, BaseScene *scene);
    Page firstPage() const;
    void showPage(BaseScene *page);
    void describePage(const BaseScene *page);
    void startWorkers(BasePhotoshopUtil *watcherUtil);
    // True once the run lock is held; otherwise shows why and, while another run holds it,
    // waits on its page, trying again once a second.
    bool takeRunLock();
    // Shows the failure page with the cause in plain words and a link to the log.
    void showFailure(RunFailure failure);
    void setFailureCause(RunFailure failure);
    // Whether one of these files, which a run could not remove, lies in a folder this
    // process may not change.
    static bool lacksRightsFor(const QSet<QString> &files);

    QMap<Page, BaseScene *> pageRegistry;
    QString logPath;
    bool runStarted = false;          // one run per process
    std::unique_ptr<RunLock> runLock; // one run per machine, held until the process ends
    QTimer *runLockTimer = nullptr;
};
