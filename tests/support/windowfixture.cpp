#include "windowfixture.h"

#include "app/logmessagehandler.h"

#include <QDir>
#include <QFile>
#include <QGraphicsView>
#include <QTest>

WindowFixture::WindowFixture() = default;

WindowFixture::~WindowFixture() = default;

bool WindowFixture::startTest()
{
    temp.reset(new QTemporaryDir);
    return temp->isValid() && QDir().mkpath(path(QStringLiteral("data")));
}

void WindowFixture::endTest()
{
    window.reset();
}

QString WindowFixture::path(const QString &relative) const
{
    return QDir(temp->path()).filePath(relative);
}

SafeFolder WindowFixture::runLockScope() const
{
    // The fake worker keeps its lock beside its data folder.
    return SafeFolder::open(temp->path());
}

PhotoshopInstall WindowFixture::installation(int version, bool withFolder) const
{
    PhotoshopInstall install;
    install.applicationPath = path(QStringLiteral("Photoshop %1").arg(version));
    install.version = version;
    install.is64Bit = true;
    if (withFolder) {
        install.extensionsPath = path(QStringLiteral("extensions %1").arg(version));
        QDir().mkpath(install.extensionsPath);
    }
    return install;
}

void WindowFixture::make(const QList<PhotoshopInstall> &installations, const QStringList &arguments)
{
    QDir().mkpath(path(QStringLiteral("appdata"))); // a user's application-data folder exists
    util = new FakePhotoshopUtil(path(QStringLiteral("appdata")));
    util->installations = installations;
    watcher = new FakePhotoshopUtil;
    worker = new FakeInstallWorker(path(QStringLiteral("data")));
    window.reset(new MainWindow(arguments, util, watcher, worker, homeLogPath()));
    window->show();
}

void WindowFixture::make(const QList<PhotoshopInstall> &installations, bool uninstall)
{
    make(installations, uninstall
                            ? QStringList{QStringLiteral("installer"), QStringLiteral("/uninstall")}
                            : QStringList{QStringLiteral("installer")});
}

QGraphicsScene *WindowFixture::page() const
{
    return window->view->scene();
}

bool WindowFixture::waitForPage(QGraphicsScene *expected, int timeout) const
{
    return QTest::qWaitFor([&] { return page() == expected; }, timeout);
}
