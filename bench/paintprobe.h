#pragma once

#include <QObject>

class QWidget;

// Tells when a widget has first been painted: once its first paint event has been handled and
// the frame handed to the window system, prints "painted NS" (the monotonic clock, comparable
// with the starting process's) on standard output and ends the event loop.
class PaintProbe : public QObject
{
    Q_OBJECT

public:
    explicit PaintProbe(QWidget *widget);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void report();

    bool seen = false;
};
