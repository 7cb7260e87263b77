#include "scenes/pageviewaccessible.h"

#include "scenes/basescene.h"
#include "scenes/button.h"
#include "scenes/linktextitem.h"
#include "scenes/pageitemaccessible.h"

#include <QGraphicsView>

PageViewAccessible::PageViewAccessible(QGraphicsView *view)
    : QAccessibleWidget(view, QAccessible::Client)
{}

int PageViewAccessible::childCount() const
{
    return children().size();
}

QAccessibleInterface *PageViewAccessible::child(int index) const
{
    return QAccessible::queryAccessibleInterface(children().value(index));
}

int PageViewAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    return child ? children().indexOf(child->object()) : -1;
}

QAccessibleInterface *PageViewAccessible::childAt(int x, int y) const
{
    const QList<QObject *> all = children();
    for (QObject *each : all) {
        QAccessibleInterface *item = QAccessible::queryAccessibleInterface(each);
        if (item && item->rect().contains(x, y))
            return item;
    }
    return nullptr;
}

QAccessibleInterface *PageViewAccessible::focusChild() const
{
    if (!widget()->hasFocus() || !page())
        return nullptr;
    return QAccessible::queryAccessibleInterface(
        dynamic_cast<QObject *>(page()->keyboardFocusItem()));
}

BaseScene *PageViewAccessible::page() const
{
    return qobject_cast<BaseScene *>(static_cast<QGraphicsView *>(widget())->scene());
}

QList<QObject *> PageViewAccessible::children() const
{
    QList<QObject *> found;
    if (BaseScene *shown = page()) {
        const QList<QGraphicsItem *> items = shown->focusableItems();
        for (QGraphicsItem *item : items) {
            if (auto *object = dynamic_cast<QObject *>(item))
                found.append(object);
        }
    }
    return found;
}

QAccessibleInterface *pageAccessibleFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("QGraphicsView")) {
        if (auto *view = qobject_cast<QGraphicsView *>(object))
            return new PageViewAccessible(view);
    }
    // A button has no meta-object of its own: it goes by the name of its base.
    if (className == QLatin1String("Pixmap") && dynamic_cast<Button *>(object))
        return new PageItemAccessible(object);
    if (className == QLatin1String("LinkTextItem"))
        return new PageItemAccessible(object);
    return nullptr;
}
