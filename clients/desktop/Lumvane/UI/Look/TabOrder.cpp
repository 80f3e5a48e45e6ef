/*
 * Rewrites part of a window's Tab order so that it follows a given list of widgets. The stops
 * inside each part are gathered in their current order, then linked one after another at the place
 * where the earliest of them stood. The layout variant first flattens nested layouts into such a
 * list.
 */
#include "Lumvane/UI/Look/TabOrder.h"

#include <QLayout>
#include <QWidget>

namespace lumvane::app {

void chainTabStops(const QList<QWidget*>& parts) {
    QList<QWidget*> stops;
    for (QWidget* part : parts) {
        if (!part) continue;
        if (part->focusPolicy() & Qt::TabFocus) stops.append(part);
        // The focus chain is a ring through the whole window, so the walk ends back at the part
        // and keeps only its descendants.
        for (QWidget* next = part->nextInFocusChain(); next && next != part;
             next = next->nextInFocusChain()) {
            if (part->isAncestorOf(next) && (next->focusPolicy() & Qt::TabFocus) &&
                !stops.contains(next))
                stops.append(next);
        }
    }
    if (stops.isEmpty()) return;
    // The run takes the place of the stop that comes first in the window's chain: after the
    // control that precedes it there.
    QWidget* window = stops.first()->window();
    QWidget* before = nullptr;
    // With a chain A, X, B, C and stops C, B, this stops at B with X remembered, giving A, X, C,
    // B.
    for (QWidget* next = window->nextInFocusChain(); next && next != window;
         next = next->nextInFocusChain()) {
        if (stops.contains(next)) break;
        if (next->focusPolicy() != Qt::NoFocus) before = next;
    }
    if (before) QWidget::setTabOrder(before, stops.first());
    for (qsizetype i = 1; i < stops.size(); ++i) QWidget::setTabOrder(stops[i - 1], stops[i]);
}

namespace {

// Goes depth first in item order; spacers are neither widget nor layout and are skipped.
void collect(QLayout* layout, QList<QWidget*>& widgets) {
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* widget = item->widget())
            widgets.append(widget);
        else if (QLayout* inner = item->layout())
            collect(inner, widgets);
    }
}

}  // namespace

void chainTabStopsInLayoutOrder(QLayout* layout) {
    QList<QWidget*> widgets;
    collect(layout, widgets);
    chainTabStops(widgets);
}

}  // namespace lumvane::app
