// Tab order for parts of a screen that are made at different times: Qt chains controls in the
// order they were made, so a card that appears later would come after everything else.
#pragma once

#include <QList>

class QLayout;
class QWidget;

namespace lumvane::app {

// Chains the Tab stops inside `parts` one part after another, in the order given (top to
// bottom, left to right), each part's own stops keeping their order; absent parts (null) are
// skipped. The run takes the place in the window's chain of whichever of them came first.
void chainTabStops(const QList<QWidget*>& parts);
// The same for the widgets of a layout, in the layout's order (nested layouts included): a
// column top to bottom, a row left to right.
void chainTabStopsInLayoutOrder(QLayout* layout);

}  // namespace lumvane::app
