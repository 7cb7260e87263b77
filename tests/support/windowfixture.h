#pragma once

#include "controller/mainwindow.h"
#include "fakeinstallworker.h"
#include "fakephotoshoputil.h"
#include "photoshop/photoshopinstall.h"

#include <QScopedPointer>
#include <QStringList>
#include <QTemporaryDir>

class QGraphicsScene;

// The window with fake platform objects, in a temporary folder of its own per test. A test class
// derives from it next to QObject and calls startTest and endTest from its init and cleanup.
class WindowFixture
{
public:
    WindowFixture();
    virtual ~WindowFixture();

    // A fresh temporary folder with the install worker's data folder.
    bool startTest();
    // Closes the window; its threads end with it.
    void endTest();

    QString path(const QString &relative) const;
    // The folder the window's run lock guards: another run on the same machine locks it too.
    SafeFolder runLockScope() const;
    // A 64-bit installation of that version below the temporary folder, with or without an
    // extensions folder (made when it has one).
    PhotoshopInstall installation(int version, bool withFolder = true) const;
    // Builds and shows the window for that command line, discovery finding those installations.
    void make(const QList<PhotoshopInstall> &installations,
              const QStringList &arguments = {QStringLiteral("installer")});
    void make(const QList<PhotoshopInstall> &installations, bool uninstall);

    QGraphicsScene *page() const;
    // Waits until the window shows that page.
    bool waitForPage(QGraphicsScene *expected, int timeout = 10000) const;

    FakePhotoshopUtil *util = nullptr;
    FakePhotoshopUtil *watcher = nullptr;
    FakeInstallWorker *worker = nullptr;
    QScopedPointer<MainWindow> window;

private:
    QScopedPointer<QTemporaryDir> temp;
};
