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
    if (step >= 1) {
        page->setProgress(1);
        page->setText(QStringLiteral("Installing dependencies (1/1)..."));
    }
    if (step >= 2)
        page->setProgress(2);
    if (step >= 3) {
        page->setProgress(3);
        page->setText(QStringLiteral("Finishing..."));
    }
}

BaseScene *pageOf(MainWindow &window, const QString &name)
{
    const QString kind = name.startsWith(QLatin1String("uninstall-")) ? name.mid(10) : name;
    if (kind == QLatin1String("install") || kind == QLatin1String("uninstall"))
        return window.installScene;
    if (kind == QLatin1String("progress")) {
        showProgress(window.installScene, true, 1);
        return window.installScene;
    }
    if (kind.startsWith(QLatin1String("install-progress-"))) {
        showProgress(window.installScene, false, kind.right(1).toInt());
        return window.installScene;
    }
    if (kind == QLatin1String("failed")) {
        // As a run leaves it: with its cause and the link to the log.
        window.installWorker->failureReason =
            name.startsWith(QLatin1String("uninstall-"))
                ? QStringLiteral("A file could not be removed.")
                : QStringLiteral("The data folder could not be used.");
        window.failedInstall();
        return window.failedScene;
    }
    if (kind == QLatin1String("not-compatible-notice")) {
        window.notCompatibleScene->showNotice(
            MainWindow::tooOldNotice(QStringLiteral("Photoshop CS6")));
        return window.notCompatibleScene;
    }
    const QMap<QString, BaseScene *> pages = {
        {QStringLiteral("running"), window.runningScene},
        {QStringLiteral("failed"), window.failedScene},
        {QStringLiteral("finish"), window.finishScene},
        {QStringLiteral("update"), window.updateScene},
        {QStringLiteral("not-found"), window.notFoundScene},
        {QStringLiteral("not-compatible"), window.notCompatibleScene}};
    return pages.value(kind);
}

} // namespace

namespace SamplePages {

QStringList names()
{
    return {QStringLiteral("install"),
            QStringLiteral("install-progress-1"),
            QStringLiteral("install-progress-2"),
            QStringLiteral("install-progress-3"),
            QStringLiteral("running"),
            QStringLiteral("failed"),
            QStringLiteral("finish"),
            QStringLiteral("update"),
            QStringLiteral("uninstall"),
            QStringLiteral("uninstall-progress"),
            QStringLiteral("uninstall-running"),
            QStringLiteral("uninstall-failed"),
            QStringLiteral("uninstall-finish"),
            QStringLiteral("not-found"),
            QStringLiteral("not-compatible"),
            QStringLiteral("not-compatible-notice")};
}

BaseScene *make(const QString &name, QObject *parent)
{
    if (!names().contains(name))
        return nullptr;
    // The window builds every page with its own texts; the page is taken over from it.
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
