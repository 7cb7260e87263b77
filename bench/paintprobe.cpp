#include "paintprobe.h"

#include "benchsupport.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>

PaintProbe::PaintProbe(QWidget *widget)
    : QObject(widget)
{
    widget->installEventFilter(this);
}

bool PaintProbe::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Paint && !seen) {
        seen = true;
        // Runs once the paint and the flush that follows it are done.
        QTimer::singleShot(0, this, &PaintProbe::report);
    }
    return QObject::eventFilter(watched, event);
}

void PaintProbe::report()
{
    std::printf("painted %lld\n", static_cast<long long>(Bench::monotonicNs()));
    std::fflush(stdout);
    QCoreApplication::exit(0);
}
