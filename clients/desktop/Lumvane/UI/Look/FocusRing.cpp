/*
 * Draws a rounded outline around the focused control of a window by moving one QFocusFrame from
 * control to control. The application's focusChanged signal drives it: each change goes to follow,
 * which leaves the ring, detaches it or attaches it. The ring is made when first needed and held
 * by a QPointer, so after it is deleted with its surroundings the next focus change makes another.
 */
#include "Lumvane/UI/Look/FocusRing.h"

#include "Lumvane/UI/Look/Palette.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace lumvane::app {
namespace {

// A read-only text view shows no caret to type at, so it counts as not drawing its focus and gets
// the ring.
bool drawsItsOwnFocus(const QWidget* widget) {
    if (qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget))
        return true;
    if (const auto* combo = qobject_cast<const QComboBox*>(widget)) return combo->isEditable();
    if (const auto* text = qobject_cast<const QTextEdit*>(widget)) return !text->isReadOnly();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget))
        return !plain->isReadOnly();
    return false;
}

// True for a widget of `window` or of a window `window` owns (a sheet).
bool belongsTo(const QWidget* widget, const QWidget* window) {
    // Climbs from window to parent window, so a sheet opened from a sheet still reaches `window`;
    // a null widget gives false.
    for (const QWidget* top = widget ? widget->window() : nullptr; top;
         top = top->parentWidget() ? top->parentWidget()->window() : nullptr) {
        if (top == window) return true;
    }
    return false;
}

}  // namespace

FocusRing::FocusRing(QWidget* parent) : QFocusFrame(parent) {
    setObjectName(QStringLiteral("focusRing"));
}

void FocusRing::paintEvent(QPaintEvent*) {
    if (!widget()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(focusRingColor(widget()->palette()));
    pen.setWidthF(2.0);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The 2-wide pen is centred on its path: inset by 1, the stroke covers 0 to 2 from each edge
    // and is not clipped.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 5, 5);
}

FocusRingTracker::FocusRingTracker(QWidget* window) : QObject(window), window_(window) {
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { follow(now); });
}

QWidget* FocusRingTracker::ringed() const {
    return ring_ ? ring_->widget() : nullptr;
}

void FocusRingTracker::follow(QWidget* focused) {
    const bool ours = focused && belongsTo(focused, window_);
    if (!ours && focused) return;  // another window's focus: our ring stays where it was
    if (!focused || drawsItsOwnFocus(focused) || focused->isWindow()) {
        if (ring_) ring_->setWidget(nullptr);
        return;
    }
    // The ring lives with the control's parent, which may go away with its screen.
    if (!ring_) ring_ = new FocusRing;
    ring_->setWidget(focused);
}

}  // namespace lumvane::app
