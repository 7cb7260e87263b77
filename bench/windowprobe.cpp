// Linked into the installer's own main (handover_probe): once the window's application exists,
// a PaintProbe on the first page view's viewport reports its first paint. An uninstall builds
// that application only after it has (or has not) handed over; a copy it starts carries the
// probe too and reports on the same standard output.

#include "paintprobe.h"

#include <QApplication>
#include <QChildEvent>
#include <QCoreApplication>
#include <QGraphicsView>

namespace {

// Watches the widgets as they are made for the first graphics view's viewport.
class ViewFinder : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!found && event->type() == QEvent::Polish) {
            if (auto *view = qobject_cast<QGraphicsView *>(watched)) {
                found = true;
                new PaintProbe(view->viewport());
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool found = false;
};

void installProbe()
{
    // Every application the process makes runs this; only the window's has a view to watch.
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        QCoreApplication::instance()->installEventFilter(
            new ViewFinder(QCoreApplication::instance()));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installProbe)
