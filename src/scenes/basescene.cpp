/*
 * Base of every installer page: it places centred titles, pictures, link-capable text lines and a
 * notice on the scene, and drives the page's buttons and links from mouse and keyboard. Keyboard
 * stops are rebuilt on each query from the visible buttons and from each link of each text line,
 * sorted top to bottom. `focused` keeps the stop Tab chose, and currentStop falls back to the
 * first button. A press key on a button is held in held/heldKey until the same key comes up, which
 * clicks it; losing focus releases it without a click.
 */
#include "scenes/basescene.h"

#include "scenes/linktextitem.h"
#include "scenes/pixmap.h"

#include <QAccessible>
#include <QColor>
#include <QEasingCurve>
#include <QFont>
#include <QGraphicsTextItem>
#include <QKeyEvent>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QTextDocument>
#include <QTextOption>

#include <algorithm>

namespace {
bool isPressKey(const QKeyEvent *event)
{
    // Ctrl, Alt or Meta combinations go to the scene; Shift is not checked, so Shift+Enter still
    // presses.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const int key = event->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
}
} // namespace

BaseScene::BaseScene(QObject *parent)
    : QGraphicsScene(parent)
{}

QParallelAnimationGroup *BaseScene::fadeIn()
{
    auto *group = new QParallelAnimationGroup(this);
    const QList<QGraphicsItem *> all = items();
    for (QGraphicsItem *item : all) {
        // Only QObject items can have "opacity" animated as a property; other items keep their
        // opacity.
        auto *object = dynamic_cast<QObject *>(item);
        // An item at 0 is meant to stay invisible.
        if (!object || item->opacity() == 0.0)
            continue;
        item->setOpacity(0.0);
        auto *animation = new QPropertyAnimation(object, "opacity", this);
        animation->setStartValue(0);
        animation->setEndValue(1);
        animation->setDuration(500);
        animation->setEasingCurve(QEasingCurve::InOutQuad);
        group->addAnimation(animation);
    }
    // KeepWhenStopped leaves the group alive after it finishes, so the returned pointer stays
    // valid for the caller.
    group->start(QAbstractAnimation::KeepWhenStopped);
    return group;
}

Pixmap *BaseScene::addPixmapItem(const QPixmap &pixmap)
{
    auto *item = new Pixmap(this);
    item->setPixmap(pixmap);
    addItem(item);
    return item;
}

void BaseScene::startAnimation() {}

int BaseScene::centredX(qreal width)
{
    // Truncates toward zero: width 101 gives -50.5, so x = -50.
    return int(-(width * 0.5));
}

void BaseScene::placeCentred(QGraphicsItem *item, qreal y)
{
    item->setPos(centredX(item->boundingRect().width()), y);
}

Pixmap *BaseScene::addCentredPicture(const QString &path, qreal y)
{
    const QPixmap picture = Pixmap::picture(path);
    Pixmap *item = addPixmapItem(picture);
    item->setPos(centredX(Pixmap::logicalSize(picture).width()), y);
    return item;
}

void BaseScene::addTitle(const QString &title, qreal y)
{
    QGraphicsTextItem *item = addText(QString(), QFont());
    item->setHtml(
        QStringLiteral("<span style='font-size: 18px; font-weight: bold;'>%1</span>").arg(title));
    item->setDefaultTextColor(QColor(QStringLiteral("#111111")));
    placeCentred(item, y);
    // Stored as plain text with the markup stripped, for title().
    pageTitle = item->toPlainText();
}

void BaseScene::addLines(const QString &text, const QColor &colour, qreal firstY)
{
    const QStringList pieces = text.split(QLatin1Char('\n'));
    for (int i = 0; i < pieces.size(); ++i) {
        auto *line = new LinkTextItem();
        line->setDefaultTextColor(colour);
        line->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
        // Markup in a piece, such as an anchor, becomes a link that stops() can reach.
        line->setHtml(pieces.at(i));
        // Opened here rather than by Qt, which would not tell when nothing could open them.
        line->setOpenExternalLinks(false);
        connect(line, &QGraphicsTextItem::linkActivated, this, &BaseScene::openLink);
        // With firstY 100 and three pieces the tops go to 100, 120 and 140.
        placeCentred(line, firstY + 20 * i);
        addItem(line);
        pageLines.append(line);
    }
}

void BaseScene::placeLines(qreal firstY)
{
    for (int i = 0; i < pageLines.size(); ++i)
        placeCentred(pageLines.at(i), firstY + 20 * i);
}

qreal BaseScene::linesHeight() const
{
    if (pageLines.isEmpty())
        return 0;
    // Three lines, the last 18 high: 20 * 2 + 18 = 58.
    return 20 * (pageLines.size() - 1) + pageLines.last()->boundingRect().height();
}

void BaseScene::removeLines(int first)
{
    // first 0 removes every line; first at or past the count removes none.
    while (pageLines.size() > first) {
        LinkTextItem *line = pageLines.takeLast();
        if (focused.item == line)
            focused = Stop();
        removeItem(line);
        delete line;
    }
}

QString BaseScene::text() const
{
    // Notice first, then the lines that have words; the title is not part of it.
    QStringList said;
    if (noticeLine)
        said.append(noticeLine->toPlainText());
    for (const LinkTextItem *line : pageLines) {
        const QString words = line->toPlainText();
        if (!words.isEmpty())
            said.append(words);
    }
    return said.join(QLatin1Char(' '));
}

void BaseScene::showNotice(const QString &text)
{
    if (!noticeLine) {
        noticeLine = addText(QString(), QFont());
        noticeLine->setDefaultTextColor(QColor(QStringLiteral("#ff6e6e")));
    }
    // Resetting the width lets idealWidth measure the new text unwrapped; the width set from it
    // gives the centring something to centre within.
    noticeLine->setTextWidth(-1);
    noticeLine->setPlainText(text);
    // Lines centred under each other, as the page's own.
    QTextDocument *document = noticeLine->document();
    QTextOption option = document->defaultTextOption();
    option.setAlignment(Qt::AlignHCenter);
    document->setDefaultTextOption(option);
    noticeLine->setTextWidth(document->idealWidth());
    // Above the page's picture, which starts at y = 60 on every page: room for two lines.
    placeCentred(noticeLine, 10);
    emit textChanged();
}

void BaseScene::clearNotice()
{
    if (!noticeLine)
        return;
    removeItem(noticeLine);
    delete noticeLine;
    noticeLine = nullptr;
    emit textChanged();
}

QString BaseScene::notice() const
{
    return noticeLine ? noticeLine->toPlainText() : QString();
}

bool BaseScene::openLink(const QString &address)
{
    if (LinkTextItem::openAddress(address))
        return true;
    showNotice(QStringLiteral("The link could not be opened:\nnothing on this computer opens it."));
    return false;
}

QList<QGraphicsItem *> BaseScene::focusableItems() const
{
    QList<QGraphicsItem *> found;
    const QList<Stop> all = stops();
    for (const Stop &stop : all) {
        // A line with several links yields several stops but is listed once, at its first stop's
        // place.
        if (!found.contains(stop.item))
            found.append(stop.item);
    }
    return found;
}

QGraphicsItem *BaseScene::keyboardFocusItem() const
{
    return currentStop().item;
}

void BaseScene::click(const Button *button)
{
    // A button that is hidden or belongs to another scene does nothing.
    if (button->isVisible() && button->scene() == this)
        buttonClicked(button);
}

void BaseScene::buttonClicked(const Button *) {}

void BaseScene::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    if (const Button *button = buttonAt(event->scenePos()))
        buttonClicked(button);
    // The base then delivers the release, so the button under the grab swaps back its picture.
    QGraphicsScene::mouseReleaseEvent(event);
}

void BaseScene::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if (!isPressKey(event)) {
        QGraphicsScene::keyPressEvent(event);
        return;
    }
    // Accepted before the repeat check so auto-repeats never reach the base handler either.
    event->accept();
    if (event->isAutoRepeat() || held)
        return;
    const Stop stop = currentStop();
    if (auto *button = dynamic_cast<Button *>(stop.item)) {
        held = button;
        heldKey = key;
        button->press();
    } else if (auto *line = dynamic_cast<LinkTextItem *>(stop.item)) {
        // Space is for buttons; a link opens with Enter, as in a browser.
        if (key != Qt::Key_Space)
            openLink(line->links().value(stop.link));
    }
}

void BaseScene::keyReleaseEvent(QKeyEvent *event)
{
    // Only the non-repeated release of the key that pressed the button completes the click.
    if (!held || event->key() != heldKey || event->isAutoRepeat()) {
        QGraphicsScene::keyReleaseEvent(event);
        return;
    }
    event->accept();
    Button *button = held;
    // Cleared before click(), so nothing the slots do sees this press as still pending.
    held = nullptr;
    // As with the mouse, the slots run while the button still shows its pressed picture.
    click(button);
    button->release();
}

void BaseScene::focusOutEvent(QFocusEvent *event)
{
    // A key held while the window loses the keyboard never comes back up here: no click.
    if (held) {
        held->release();
        held = nullptr;
    }
    QGraphicsScene::focusOutEvent(event);
}

bool BaseScene::event(QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *keyEvent = static_cast<QKeyEvent *>(event);
        const int key = keyEvent->key();
        if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) &&
            !(keyEvent->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            // Tab without Shift moves forward; Backtab or Shift+Tab moves back.
            moveFocus(key == Qt::Key_Tab && !(keyEvent->modifiers() & Qt::ShiftModifier));
            event->accept();
            return true;
        }
    }
    return QGraphicsScene::event(event);
}

QList<BaseScene::Stop> BaseScene::stops() const
{
    QList<Stop> found;
    // Stacking order first, then a stable sort by y: items at equal y keep that order, and a
    // line's links keep their index order.
    const QList<QGraphicsItem *> all = items(Qt::AscendingOrder);
    for (QGraphicsItem *item : all) {
        if (!item->isVisible())
            continue;
        if (auto *button = dynamic_cast<Button *>(item)) {
            // A button whose picture failed to load is not a stop.
            if (!button->pixmap().isNull())
                found.append({item, -1});
        } else if (auto *line = dynamic_cast<LinkTextItem *>(item)) {
            const int links = line->links().size();
            for (int i = 0; i < links; ++i)
                found.append({item, i});
        }
    }
    // Reading order: top to bottom.
    std::stable_sort(found.begin(), found.end(),
                     [](const Stop &a, const Stop &b) { return a.item->y() < b.item->y(); });
    return found;
}

BaseScene::Stop BaseScene::currentStop() const
{
    const QList<Stop> all = stops();
    // A chosen stop counts only while it is still among the stops; otherwise the first button in
    // reading order, or no item.
    if (focused.item && all.contains(focused))
        return focused;
    const auto button = std::find_if(all.cbegin(), all.cend(), [](const Stop &stop) {
        return dynamic_cast<Button *>(stop.item) != nullptr;
    });
    return button == all.cend() ? Stop() : *button;
}

void BaseScene::moveFocus(bool next)
{
    const QList<Stop> all = stops();
    if (all.isEmpty())
        return;
    const int from = all.indexOf(currentStop());
    const int count = all.size();
    // With four stops: from 3 forward gives 0, from 0 back gives (0 + 3) % 4 = 3, and with no
    // current stop forward gives 0 and back gives 3.
    const int to = from < 0 ? (next ? 0 : count - 1) : (from + (next ? 1 : count - 1)) % count;
    if (focused.item)
        markStop(focused, false);
    focused = all.at(to);
    markStop(focused, true);
    if (auto *object = dynamic_cast<QObject *>(focused.item)) {
        // Tells screen readers where the keyboard focus went.
        QAccessibleEvent event(object, QAccessible::Focus);
        QAccessible::updateAccessibility(&event);
    }
}

void BaseScene::markStop(const Stop &stop, bool marked)
{
    if (auto *button = dynamic_cast<Button *>(stop.item))
        button->setFocused(marked);
    else if (auto *line = dynamic_cast<LinkTextItem *>(stop.item))
        line->showLinkFocus(marked ? stop.link : -1);
}

Button *BaseScene::buttonAt(const QPointF &scenePos) const
{
    // Only the topmost item counts, so an item stacked over a button hides it from clicks.
    return dynamic_cast<Button *>(itemAt(scenePos, QTransform()));
}
