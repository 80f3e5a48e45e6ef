#include "Lumvane/UI/Look/FocusKeeper.h"

#include "Lumvane/UI/Look/Accessibility.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace lumvane::app {
namespace {

QRect rectIn(const QWidget* area, const QWidget* widget) {
    return {widget->mapTo(area, QPoint(0, 0)), widget->size()};
}

// Two boxes on one row: each one's middle lies within the other's height.
bool sameRow(const QRect& a, const QRect& b) {
    return (a.center().y() >= b.top() && a.center().y() <= b.bottom()) ||
           (b.center().y() >= a.top() && b.center().y() <= a.bottom());
}

// `box` comes after `from` when read top to bottom, left to right.
bool readAfter(const QRect& box, const QRect& from) {
    if (sameRow(box, from)) return box.left() > from.left();
    return box.top() > from.top();
}

}  // namespace

FocusKeeper::FocusKeeper(QWidget* area) : QObject(area), area_(area) {
    connect(qApp, &QApplication::focusChanged, this, &FocusKeeper::focusChanged);
}

bool FocusKeeper::inside(const QWidget* widget) const {
    return widget && (widget == area_ || area_->isAncestorOf(widget));
}

QWidget* FocusKeeper::screenOf(QWidget* widget) const {
    for (QWidget* w = widget; w && w != area_; w = w->parentWidget())
        if (w->parentWidget() == area_) return w;
    return nullptr;
}

bool FocusKeeper::keepFrom(QWidget* leaving) {
    if (!inside(leaving) || leaving == area_ || !area_->isVisible()) return false;
    if (leaving == placed_)
        holdAgain();
    else
        keep(leaving);
    return true;
}

void FocusKeeper::focusChanged(QWidget* old, QWidget* now) {
    if (moving_ || !area_->isVisible()) return;
    QWidget* window = area_->window();
    const bool inWindow = now && now->window() == window;
    // Focus cleared inside the active window (its control deleted) is not the window left.
    const bool windowLeft = now ? !inWindow : QApplication::activeWindow() != window;
    if (inWindow && away_) {
        stopWatchingAway();
        if (!inside(now)) {
            comeBack();
            return;
        }
    } else if (windowLeft && old && inside(old)) {
        leaveWindow(old);
    }
    if (inside(now)) {
        if (now != placed_) {
            // The user (or a screen) moved the focus on: nothing to give back any more.
            stopWaiting();
            placed_ = nullptr;
        }
        if (now != area_) note(now);
        return;
    }
    const bool fromInside = old && inside(old);
    if (!fromInside) return;
    // Left the area: given away (Tab, a click elsewhere, another window) while the control is
    // still shown and enabled; else it went away without a word, as a deleted one does (its
    // screen may be tearing down right now): look once this turn is over.
    QPointer<QWidget> lost(old);
    const bool wasPlaced = old == placed_;
    QTimer::singleShot(0, this, [this, lost, wasPlaced] {
        if (!area_->isVisible()) return;
        if (lost && lost->isEnabled() && lost->isVisible()) {
            if (wasPlaced) {
                stopWaiting();
                placed_ = nullptr;
            }
            return;
        }
        QWidget* focused = QApplication::focusWidget();
        if (focused && inside(focused)) return;
        if (wasPlaced)
            holdAgain();
        else
            keep(lost);
    });
}

void FocusKeeper::leaveWindow(QWidget* from) {
    stopWatchingAway();
    away_ = true;
    awayFrom_ = from;
    // Told before Qt gives the keyboard back to the window's focus widget.
    awayWindow_ = area_->window();
    awayWindow_->installEventFilter(this);
    // A disabled control hands its place over itself (the area's focusNextPrevChild); one hidden
    // or deleted meanwhile does not, as Qt only moves the focus of the active window.
    from->installEventFilter(this);
    awayGone_ = connect(from, &QObject::destroyed, this, [this] {
        if (!away_) return;
        // The area holds the place, should the window have the keyboard back before its screen
        // has settled; the control to go to is chosen then.
        focusTo(area_);
        placeSoon();
    });
}

void FocusKeeper::stopWatchingAway() {
    away_ = false;
    if (awayWindow_) awayWindow_->removeEventFilter(this);
    awayWindow_ = nullptr;
    disconnect(awayGone_);
    if (awayFrom_ && awayFrom_ != waitingFor_) awayFrom_->removeEventFilter(this);
}

void FocusKeeper::comeBack() {
    // The area itself only held the place of a control that went away before.
    QWidget* lost = awayFrom_ == area_ ? nullptr : awayFrom_.data();
    awayFrom_ = nullptr;
    // The control it left, or the same control made again by a screen that rebuilt itself.
    QWidget* back = lost && isStop(lost) ? lost : lost ? nullptr : remade(stops());
    if (back) {
        focusTo(back);
        placed_ = nullptr;
        note(back);
        return;
    }
    keep(lost);
}

void FocusKeeper::holdAgain() {
    // The keeper's own choice went too: hold the place until the screen settles.
    QWidget* holder = heading();
    focusTo(holder ? holder : area_);
    placeSoon();
}

void FocusKeeper::note(QWidget* focused) {
    lastRect_ = rectIn(area_, focused);
    lastObjectName_ = focused->objectName();
    lastName_ = focused->accessibleName();
    lastScreen_ = screenOf(focused);
}

void FocusKeeper::keep(QWidget* lost) {
    stopWaiting();
    if (lost && !lost->isEnabled() && lost->isVisible()) wait(lost);
    QWidget* next = nullptr;
    if (lastScreen_ && lastScreen_->isVisible()) {
        // The control after it in Tab order; a deleted one left no place in the chain, so the
        // one after it in reading order.
        next = lost ? nextInChain(lost) : nextAfterLast(stops());
    }
    // Nothing after it (yet): the screen's heading holds the place.
    if (!next) next = heading();
    focusTo(next ? next : area_);
    // A control that went away may come back remade once its screen has rebuilt itself.
    if (!waitingFor_) placeSoon();
}

void FocusKeeper::wait(QWidget* lost) {
    waitingFor_ = lost;
    lost->installEventFilter(this);
    waitGone_ = connect(lost, &QObject::destroyed, this, [this] {
        // Gone for good: the next control once the screen has settled.
        if (placed_ && QApplication::focusWidget() == placed_) placeSoon();
    });
}

void FocusKeeper::stopWaiting() {
    if (!waitingFor_) return;
    // One filter serves both watches: it stays while the control is watched as the one left.
    if (!(away_ && awayFrom_ == waitingFor_)) waitingFor_->removeEventFilter(this);
    disconnect(waitGone_);
    waitingFor_ = nullptr;
}

bool FocusKeeper::eventFilter(QObject* watched, QEvent* event) {
    if (away_ && watched == awayWindow_ && event->type() == QEvent::WindowActivate) {
        // Qt gives the keyboard to the window's focus widget next, or to its first control when
        // that one is gone: it goes to the area's place first.
        stopWatchingAway();
        QWidget* focus = area_->window()->focusWidget();
        if (!focus || !isStop(focus)) comeBack();
        return false;
    }
    if (away_ && watched == awayFrom_ && event->type() == QEvent::Hide) {
        QWidget* lost = awayFrom_;
        // Still away: the place is kept in the window for when it has the keyboard back.
        if (lost != waitingFor_) lost->removeEventFilter(this);
        keep(lost);
        return false;
    }
    if (watched != waitingFor_) return false;
    const bool held = placed_ && QApplication::focusWidget() == placed_;
    if (event->type() == QEvent::EnabledChange && waitingFor_->isEnabled() &&
        waitingFor_->isVisible()) {
        QWidget* back = waitingFor_;
        stopWaiting();
        if (held) {
            focusTo(back);
            placed_ = nullptr;
            note(back);
        }
    } else if (event->type() == QEvent::Hide) {
        stopWaiting();
        if (held) placeSoon();
    }
    return false;
}

void FocusKeeper::placeSoon() {
    const int turn = ++turn_;
    // A screen that rebuilds shows its new controls on the next turn of the event loop.
    QTimer::singleShot(0, this, [this, turn] {
        if (turn == turn_) place();
    });
}

void FocusKeeper::place() {
    QWidget* focused = QApplication::focusWidget();
    const bool held = placed_ && focused == placed_;
    if (!held && focused && focused->window() == area_->window()) return;
    if (!area_->isVisible()) return;
    const QList<QWidget*> candidates = stops();
    QWidget* next = remade(candidates);
    // The control the keeper already chose stays, unless the lost one came back remade.
    if (!next && held && isStop(placed_)) {
        placed_ = nullptr;
        return;
    }
    if (!next && lastScreen_ && lastScreen_->isVisible()) next = nextAfterLast(candidates);
    // Another screen took its place: its first control.
    if (!next && (!lastScreen_ || !lastScreen_->isVisible())) {
        for (QWidget* w = area_->nextInFocusChain(); w && w != area_ && !next;
             w = w->nextInFocusChain())
            if (isStop(w)) next = w;
    }
    if (next) {
        focusTo(next);
        placed_ = nullptr;
        note(next);
        return;
    }
    if (QWidget* holder = heading(); holder && holder != focused) focusTo(holder);
}

void FocusKeeper::focusTo(QWidget* target) {
    moving_ = true;
    target->setFocus(Qt::OtherFocusReason);
    moving_ = false;
    placed_ = target;
}

QWidget* FocusKeeper::remade(const QList<QWidget*>& candidates) const {
    if (lastObjectName_.isEmpty()) return nullptr;
    // The same control, made again by a screen that rebuilt itself.
    for (QWidget* stop : candidates)
        if (stop->objectName() == lastObjectName_ && stop->accessibleName() == lastName_)
            return stop;
    return nullptr;
}

QList<QWidget*> FocusKeeper::stops() const {
    QList<QWidget*> found;
    for (QWidget* child : area_->findChildren<QWidget*>())
        if (isStop(child)) found.append(child);
    return found;
}

bool FocusKeeper::isStop(const QWidget* widget) const {
    return widget != area_ && area_->isAncestorOf(widget) && !widget->isWindow() &&
           (widget->focusPolicy() & Qt::TabFocus) && widget->isEnabled() &&
           widget->isVisibleTo(area_);
}

QWidget* FocusKeeper::nextInChain(QWidget* from) const {
    // Up to the window, where the chain starts over: nothing after it then.
    const QWidget* start = area_->window();
    for (QWidget* next = from->nextInFocusChain(); next && next != from && next != start;
         next = next->nextInFocusChain()) {
        if (!from->isAncestorOf(next) && isStop(next)) return next;
    }
    return nullptr;
}

QWidget* FocusKeeper::nextAfterLast(const QList<QWidget*>& candidates) const {
    QWidget* best = nullptr;
    QRect bestRect;
    for (QWidget* stop : candidates) {
        const QRect box = rectIn(area_, stop);
        if (!readAfter(box, lastRect_)) continue;
        if (!best || readAfter(bestRect, box)) {
            best = stop;
            bestRect = box;
        }
    }
    return best;
}

QWidget* FocusKeeper::heading() const {
    for (HeadingLabel* label : area_->findChildren<HeadingLabel*>())
        if (label->isVisibleTo(area_) && !label->text().isEmpty()) return label;
    return nullptr;
}

}  // namespace lumvane::app
