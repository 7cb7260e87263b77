#pragma once

#include "scenes/button.h"

#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QLatin1String>

#include <initializer_list>
#include <utility>

class LinkTextItem;
class QParallelAnimationGroup;

// A page of the installer. Every page shares the view's coordinates: x = 0 is the window's
// vertical centre line, y = 0 its top edge.
//
// The keyboard works the page as the mouse does: Enter and Space press the button that has
// the focus, at first the page's main button; Tab and Shift+Tab move the focus through the
// visible buttons and the links of the text, top to bottom, and Enter opens a link.
class BaseScene : public QGraphicsScene
{
    Q_OBJECT

public:
    explicit BaseScene(QObject *parent = nullptr);

    // Fades every item in from transparent over 500 ms and returns the running group, which
    // stays alive as a child of the page. Items at opacity 0 are left as they are.
    QParallelAnimationGroup *fadeIn();
    // Adds a picture at (0, 0); the caller places it.
    Pixmap *addPixmapItem(const QPixmap &pixmap);

    // What the page says, as plain text for a screen reader: its title (empty on a page
    // without one) and its notice and lines joined into one text.
    QString title() const { return pageTitle; }
    virtual QString text() const;

    // A short red notice at the top of the page ("\n" breaks it: two lines at most) that tells
    // why something the user asked for did not happen; a second notice replaces the first.
    void showNotice(const QString &text);
    // Takes the notice off the page, once what it said no longer holds.
    void clearNotice();
    QString notice() const;
    // Opens a link's address in the desktop's program for it; when there is none, says so on
    // the page and in the log. False then.
    bool openLink(const QString &address);

    // What the keyboard can reach, in Tab order: visible buttons and lines with links.
    QList<QGraphicsItem *> focusableItems() const;
    // The button or line that Enter acts on: the one Tab went to, else the main button.
    QGraphicsItem *keyboardFocusItem() const;
    // What a click on the button does: its signal on this page.
    void click(const Button *button);

public slots:
    // Runs once the page's entry fade has ended.
    virtual void startAnimation();

signals:
    // The page's text changed (the status line of a run).
    void textChanged();

protected:
    template<class Page>
    using ClickTable = std::initializer_list<std::pair<QLatin1String, void (Page::*)()>>;

    // x that centres something this wide on x = 0; truncated like every page position.
    static int centredX(qreal width);
    // Centres item by its bounding rectangle, whose top goes to y.
    static void placeCentred(QGraphicsItem *item, qreal y);
    // Loads a picture, adds it and centres it with its top edge at y.
    Pixmap *addCentredPicture(const QString &path, qreal y);
    // One bold line; markup in title takes effect.
    void addTitle(const QString &title, qreal y);
    // One link-capable line per "\n"-separated piece, 20 px apart, each centred by its own
    // width. Empty pieces keep their place.
    void addLines(const QString &text, const QColor &colour, qreal firstY);
    // How many lines addLines() has added and not removed.
    int lineCount() const { return int(pageLines.size()); }
    // Moves the lines, 20 px apart as added, so that the first one's top is at firstY.
    void placeLines(qreal firstY);
    // From the first line's top to the last one's bottom; 0 without lines.
    qreal linesHeight() const;
    // Removes the lines from that one on.
    void removeLines(int first);

    // Emits the signal of the button's name; a page with buttons does it with its table.
    virtual void buttonClicked(const Button *button);
    // The first entry of table whose name is the button's gives the signal to emit.
    template<class Page>
    static void emitFor(Page *page, const Button *button, ClickTable<Page> table)
    {
        for (const auto &[name, signal] : table) {
            if (button->name == name) {
                emit(page->*signal)();
                return;
            }
        }
    }

    // A release over a visible button emits the signal paired with its name, whichever mouse
    // button and wherever the press was. The scene then delivers the release as usual.
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    // Takes Tab before Qt's focus chain of graphics widgets, which has nothing to offer here.
    bool event(QEvent *event) override;

private:
    // Where the keyboard is: a button, or one link of a line.
    struct Stop
    {
        QGraphicsItem *item = nullptr;
        int link = -1;
        bool operator==(const Stop &other) const
        {
            return item == other.item && link == other.link;
        }
    };
    QList<Stop> stops() const;
    // The stop Tab went to while it is still there, else the main button (not shown).
    Stop currentStop() const;
    void moveFocus(bool next);
    void markStop(const Stop &stop, bool marked);
    // The topmost item under scenePos when it is a button.
    Button *buttonAt(const QPointF &scenePos) const;

    QString pageTitle;
    QList<LinkTextItem *> pageLines;
    QGraphicsTextItem *noticeLine = nullptr;
    Stop focused;           // chosen with Tab; no item until then
    Button *held = nullptr; // pressed with heldKey, waiting for its release
    int heldKey = 0;
};
