#pragma once

#include <QGraphicsTextItem>

// One line of rich text on a page whose links open in the desktop's browser or mail program
// (the page opens them, to tell the user when that fails).
// It never draws the dashed focus frame that a clicked link would otherwise get. The keyboard
// reaches its links through the page, which marks and opens them here.
class LinkTextItem : public QGraphicsTextItem
{
    Q_OBJECT

public:
    explicit LinkTextItem(QGraphicsItem *parent = nullptr);

    // The addresses of the line's links, in reading order.
    QStringList links() const;
    // The words of a link, as the line shows them, and where they stand in the item.
    QString linkText(int index) const;
    QRectF linkRect(int index) const;
    // Selects the words of a link to show that the keyboard is on it; -1 selects nothing.
    void showLinkFocus(int index);
    // Hands a link to the desktop, as a click on it does.
    bool openLink(int index) const;
    // Hands an address to the desktop's program for it; false, and a log line, when there is
    // none (no browser, no mail program, no file manager).
    static bool openAddress(const QString &address);

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

private:
    struct Link
    {
        int start;
        int end;
        QString address;
    };
    QList<Link> findLinks() const;
};
