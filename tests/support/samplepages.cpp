#include "samplepages.h"

#include "app/logmessagehandler.h"

#include "controller/mainwindow.h"
#include "fakeinstallworker.h"
#include "fakephotoshoputil.h"
#include "scenes/errorscene.h"
#include "scenes/finishscene.h"
#include "scenes/installscene.h"
#include "scenes/notfoundscene.h"

#include <QAbstractAnimation>

namespace {

// The install page as an install goes on: "Installing...", then one runtime installer, then
// the copy, then the end.
void showProgress(InstallScene *page, bool uninstall, int step)
{
    page->showProgress();
    if (uninstall) {
        page->setProgress(step);
        return;
    }
    // The product carries no runtime installer: the text stays "Installing..." until the end.
    if (step >= 1)
        page->setProgress(1);
    if (step >= 2)
        page->setProgress(2);
    if (step >= 3) {
        page->setProgress(3);
        page->setText(QStringLiteral("Finishing..."));
    }
}

// A page's name among the samples.
QString sampleName(MainWindow::Page page)
{
    switch (page) {
    case MainWindow::Page::Install:
        return QStringLiteral("install");
    case MainWindow::Page::Running:
        return QStringLiteral("running");
    case MainWindow::Page::AnotherRun:
        return QStringLiteral("another-run");
    case MainWindow::Page::Failed:
        return QStringLiteral("failed");
    case MainWindow::Page::Finish:
        return QStringLiteral("finish");
    case MainWindow::Page::Update:
        return QStringLiteral("update");
    case MainWindow::Page::NotFound:
        return QStringLiteral("not-found");
    case MainWindow::Page::NotCompatible:
        return QStringLiteral("not-compatible");
    }
    return QString();
}

// The pages an uninstall shows, in its own words.
bool showsInUninstall(MainWindow::Page page)
{
    return page == MainWindow::Page::Install || page == MainWindow::Page::Running ||
           page == MainWindow::Page::AnotherRun || page == MainWindow::Page::Failed ||
           page == MainWindow::Page::Finish;
}

BaseScene *pageOf(MainWindow &window, const QString &name)
{
    const QString kind = name.startsWith(QLatin1String("uninstall-")) ? name.mid(10) : name;
    if (kind == QLatin1String("install") || kind == QLatin1String("uninstall"))
        return window.installScene();
    if (kind == QLatin1String("progress")) {
        showProgress(window.installScene(), true, 1);
        return window.installScene();
    }
    if (kind.startsWith(QLatin1String("install-progress-"))) {
        showProgress(window.installScene(), false, kind.right(1).toInt());
        return window.installScene();
    }
    if (kind == QLatin1String("failed")) {
        // As a run leaves it: with its cause and the link to the log.
        window.installWorker->failure = name.startsWith(QLatin1String("uninstall-"))
                                            ? RunFailure::FileStays
                                            : RunFailure::DataFolderUnusable;
        window.failedInstall();
        return window.failedScene();
    }
    if (kind == QLatin1String("not-compatible-notice")) {
        window.notCompatibleScene()->showNotice(
            MainWindow::tooOldNotice(QStringLiteral("Photoshop CS6")));
        return window.notCompatibleScene();
    }
    for (const MainWindow::Page page : MainWindow::pages()) {
        if (sampleName(page) == kind)
            return window.page(page);
    }
    return nullptr;
}

} // namespace

namespace SamplePages {

QStringList names()
{
    // Every page of the window's, with the states a run takes it through.
    QStringList all;
    QStringList uninstall;
    for (const MainWindow::Page page : MainWindow::pages()) {
        const QString name = sampleName(page);
        all.append(name);
        if (page == MainWindow::Page::Install) {
            for (int step = 1; step <= 3; ++step)
                all.append(QStringLiteral("install-progress-%1").arg(step));
        } else if (page == MainWindow::Page::NotCompatible) {
            all.append(QStringLiteral("not-compatible-notice"));
        }
        if (showsInUninstall(page)) {
            uninstall.append(page == MainWindow::Page::Install
                                 ? QStringLiteral("uninstall")
                                 : QStringLiteral("uninstall-") + name);
            if (page == MainWindow::Page::Install)
                uninstall.append(QStringLiteral("uninstall-progress"));
        }
    }
    return all + uninstall;
}

BaseScene *make(const QString &name, QObject *parent)
{
    if (!names().contains(name))
        return nullptr;
    // The window builds the page with its own texts; the page is taken over from it.
    const bool uninstall = name.startsWith(QLatin1String("uninstall"));
    QStringList arguments{QStringLiteral("installer")};
    if (uninstall)
        arguments.append(QStringLiteral("/uninstall"));
    MainWindow window(arguments, new FakePhotoshopUtil, new FakePhotoshopUtil,
                      new FakeInstallWorker(QString()), homeLogPath());
    BaseScene *page = pageOf(window, name);
    // The first page is fading in; a picture shows it as it ends up.
    const auto fades =
        page->findChildren<QAbstractAnimation *>(QString(), Qt::FindDirectChildrenOnly);
    for (QAbstractAnimation *fade : fades) {
        if (!fade->group())
            fade->setCurrentTime(fade->totalDuration());
    }
    page->setParent(parent);
    return page;
}

} // namespace SamplePages
