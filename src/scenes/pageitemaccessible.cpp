#include "scenes/pageitemaccessible.h"

#include "scenes/basescene.h"
#include "scenes/button.h"
#include "scenes/linktextitem.h"

#include <QGraphicsView>

PageItemAccessible::PageItemAccessible(QObject *item)
    : QAccessibleObject(item)
{}

QAccessibleInterface *PageItemAccessible::parent() const
{
    QGraphicsView *shownIn = view();
    return shownIn ? QAccessible::queryAccessibleInterface(shownIn) : nullptr;
}

int PageItemAccessible::childCount() const
{
    return 0;
}

QAccessibleInterface *PageItemAccessible::child(int) const
{
    return nullptr;
}

int PageItemAccessible::indexOfChild(const QAccessibleInterface *) const
{
    return -1;
}

QString PageItemAccessible::text(QAccessible::Text t) const
{
    if (const auto *button = dynamic_cast<const Button *>(item()))
        return t == QAccessible::Name ? button->text() : QString();
    const auto *line = dynamic_cast<const LinkTextItem *>(item());
    if (!line)
        return QString();
    switch (t) {
    case QAccessible::Name:
        return line->linkText(0);
    case QAccessible::Value:
        return line->links().value(0);
    case QAccessible::Description:
        return line->toPlainText();
    default:
        return QString();
    }
}

QAccessible::Role PageItemAccessible::role() const
{
    return dynamic_cast<const Button *>(item()) ? QAccessible::Button : QAccessible::Link;
}

QAccessible::State PageItemAccessible::state() const
{
    QAccessible::State state;
    const QGraphicsItem *shown = item();
    QGraphicsView *shownIn = view();
    state.invisible = !shown || !shown->isVisible() || !shownIn;
    state.focusable = true;
    state.focused = shownIn && shownIn->hasFocus() && page()->keyboardFocusItem() == shown;
    state.linked = role() == QAccessible::Link;
    return state;
}

QRect PageItemAccessible::rect() const
{
    QGraphicsView *shownIn = view();
    if (!shownIn)
        return QRect();
    // A link by its words, which is where a click opens it.
    const auto *line = dynamic_cast<const LinkTextItem *>(item());
    const QRectF area =
        line ? line->mapRectToScene(line->linkRect(0)) : item()->sceneBoundingRect();
    // What lies beyond the window's edge cannot be pointed at.
    const QRect inView = shownIn->mapFromScene(area).boundingRect() & shownIn->viewport()->rect();
    return inView.translated(shownIn->viewport()->mapToGlobal(QPoint(0, 0)));
}

void *PageItemAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::ActionInterface)
        return static_cast<QAccessibleActionInterface *>(this);
    return nullptr;
}

QStringList PageItemAccessible::actionNames() const
{
    return {pressAction()};
}

void PageItemAccessible::doAction(const QString &actionName)
{
    if (actionName != pressAction() || !page())
        return;
    if (const auto *button = dynamic_cast<const Button *>(item()))
        page()->click(button);
    else if (const auto *line = dynamic_cast<const LinkTextItem *>(item()))
        line->openLink(0);
}

QStringList PageItemAccessible::keyBindingsForAction(const QString &actionName) const
{
    if (actionName != pressAction())
        return {};
    return {QStringLiteral("Return")};
}

QGraphicsItem *PageItemAccessible::item() const
{
    // Both kinds are graphics items that are also objects.
    if (auto *button = dynamic_cast<Button *>(object()))
        return button;
    return qobject_cast<LinkTextItem *>(object());
}

BaseScene *PageItemAccessible::page() const
{
    const QGraphicsItem *shown = item();
    return shown ? qobject_cast<BaseScene *>(shown->scene()) : nullptr;
}

QGraphicsView *PageItemAccessible::view() const
{
    BaseScene *scene = page();
    if (!scene)
        return nullptr;
    const QList<QGraphicsView *> views = scene->views();
    for (QGraphicsView *each : views) {
        if (each->scene() == scene)
            return each;
    }
    return nullptr;
}
