#include "photoshopworker.h"

#include "basephotoshoputil.h"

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
        QTimer::singleShot(1000, this, &PhotoshopWorker::startChecking);
        return;
    }
    emit ready();
}
