#pragma once

#include <QDateTime>
#include <QObject>

class BasePhotoshopUtil;

// Waits on its own thread until Photoshop is no longer running; the log gets when a wait began
// and when it ended.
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

private:
    QDateTime waitBegan; // invalid while not waiting
};
