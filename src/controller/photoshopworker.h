#pragma once

#include <QObject>

class BasePhotoshopUtil;

// Waits on its own thread until Photoshop is no longer running.
class PhotoshopWorker : public QObject
{
    Q_OBJECT

public:
    // Takes ownership of util, which answers the running test.
    explicit PhotoshopWorker(BasePhotoshopUtil *util, QObject *parent = nullptr);

    BasePhotoshopUtil *photoshopUtil;

signals:
    void ready();

public slots:
    void startChecking();
};
