#pragma once

#include <QAccessibleWidget>

class BaseScene;
class QGraphicsView;

// The view that shows the pages, as a screen reader sees it: named and described after the
// page by the window, with the page's buttons and links as its children.
class PageViewAccessible : public QAccessibleWidget
{
public:
    explicit PageViewAccessible(QGraphicsView *view);

    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;
    QAccessibleInterface *focusChild() const override;

private:
    BaseScene *page() const;
    QList<QObject *> children() const;
};

// Gives the page view and the items on the pages the interfaces above; for
// QAccessible::installFactory.
QAccessibleInterface *pageAccessibleFactory(const QString &className, QObject *object);
