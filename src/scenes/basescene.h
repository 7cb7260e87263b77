#pragma once

#include "button.h"

#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QLatin1String>

#include <initializer_list>
#include <utility>

class QParallelAnimationGroup;

// A page of the installer. Every page shares the view's coordinates: x = 0 is the window's
// vertical centre line, y = 0 its top edge.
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

public slots:
    // Runs once the page's entry fade has ended.
    virtual void startAnimation();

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

    // The mouse-release handling of a page with buttons: a release over a visible button
    // emits the signal paired with its name, whichever mouse button and wherever the press
    // was. The scene then delivers the release as usual.
    template<class Page>
    void dispatchRelease(Page *page, QGraphicsSceneMouseEvent *event, ClickTable<Page> table)
    {
        if (const Button *button = buttonAt(event->scenePos())) {
            for (const auto &[name, signal] : table) {
                if (button->name == name) {
                    emit(page->*signal)();
                    break;
                }
            }
        }
        QGraphicsScene::mouseReleaseEvent(event);
    }

private:
    // The topmost item under scenePos when it is a button.
    Button *buttonAt(const QPointF &scenePos) const;
};
