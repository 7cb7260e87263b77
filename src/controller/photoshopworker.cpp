/*
 * Polls the running test once a second through single-shot timers on the worker's own thread and
 * emits ready once Photoshop is gone. waitBegan marks the first running answer, so a wait logs one
 * start line and one end line.
 */
#include "controller/photoshopworker.h"

#include "controller/runheader.h"
#include "photoshop/basephotoshoputil.h"

#include <QDebug>
#include <QTimer>

PhotoshopWorker::PhotoshopWorker(BasePhotoshopUtil *util, QObject *parent)
    : QObject(parent)
    , photoshopUtil(util)
{
    photoshopUtil->setParent(this);
}

void PhotoshopWorker::startChecking()
{
    if (photoshopUtil->isPhotoshopRunning()) {
        if (!waitBegan.isValid()) {
            waitBegan = QDateTime::currentDateTime();
            qDebug() << QStringLiteral("Photoshop is running: waiting for it to close, from %1")
                            .arg(logTime(waitBegan));
        }
        // Queues itself again instead of looping, which keeps the thread's event loop free to
        // quit.
        QTimer::singleShot(1000, this, &PhotoshopWorker::startChecking);
        return;
    }
    if (waitBegan.isValid()) {
        const QDateTime now = QDateTime::currentDateTime();
        qDebug() << QStringLiteral("Photoshop was closed: the wait ended at %1, after %2 s")
                        .arg(logTime(now))
                        .arg(double(waitBegan.msecsTo(now)) / 1000, 0, 'f', 1);
        waitBegan = QDateTime();
    }
    emit ready();
}
