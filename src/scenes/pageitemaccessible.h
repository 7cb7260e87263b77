#pragma once

#include <QAccessibleObject>

class BaseScene;
class QGraphicsItem;
class QGraphicsView;

// What a screen reader sees of a button ("Install now, button") or of a line of text with a
// link ("FAQ, link") on a page: a child of the view, pressable like the item itself.
class PageItemAccessible : public QAccessibleObject, public QAccessibleActionInterface
{
public:
    // item is a Button or a LinkTextItem.
    explicit PageItemAccessible(QObject *item);

    QAccessibleInterface *parent() const override;
    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QString text(QAccessible::Text t) const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    QRect rect() const override;
    void *interface_cast(QAccessible::InterfaceType type) override;

    QStringList actionNames() const override;
    void doAction(const QString &actionName) override;
    QStringList keyBindingsForAction(const QString &actionName) const override;

private:
    QGraphicsItem *item() const;
    BaseScene *page() const;
    // The view that shows the page now, if any.
    QGraphicsView *view() const;
};
