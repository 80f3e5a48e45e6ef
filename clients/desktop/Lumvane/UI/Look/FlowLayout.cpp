/*
 * Places items left to right and wraps them into rows. Measuring and placing share arrange(), so
 * the height reported for a width matches the rows later laid out at that width. Empty items, such
 * as hidden widgets, take no room or spacing.
 */
#include "Lumvane/UI/Look/FlowLayout.h"

#include <algorithm>

namespace lumvane::app {

FlowLayout::FlowLayout(int spacing, QWidget* parent) : QLayout(parent) {
    setContentsMargins(0, 0, 0, 0);
    setSpacing(spacing);
}

// The layout owns its items, so those still held are deleted here.
FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) {
    items_.append(item);
    invalidate();
}

int FlowLayout::count() const {
    return static_cast<int>(items_.size());
}

// An index out of range gives null, which is how Qt's loops over a layout find its end.
QLayoutItem* FlowLayout::itemAt(int index) const {
    return items_.value(index);
}

// Ownership of the returned item passes to the caller.
QLayoutItem* FlowLayout::takeAt(int index) {
    if (index < 0 || index >= items_.size()) return nullptr;
    QLayoutItem* item = items_.takeAt(index);
    invalidate();
    return item;
}

int FlowLayout::heightForWidth(int width) const {
    return arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::sizeHint() const {
    int width = 0;
    int height = 0;
    for (const QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;
        const QSize hint = item->sizeHint();
        // Spacing goes only between items: widths 40 and 30 with a spacing of 8 give 78.
        width += (width > 0 ? spacing() : 0) + hint.width();
        height = std::max(height, hint.height());
    }
    const QMargins margins = contentsMargins();
    return {width + margins.left() + margins.right(), height + margins.top() + margins.bottom()};
}

QSize FlowLayout::minimumSize() const {
    QSize least;
    for (const QLayoutItem* item : items_) {
        if (!item->isEmpty()) least = least.expandedTo(item->minimumSize());
    }
    const QMargins margins = contentsMargins();
    return least.grownBy(margins);
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

// With a width of 100, a spacing of 8 and items 40, 40 and 30 wide, the second ends at 88 and
// fits; the third would run from 96 to 126, so it starts a new row. If all are 20 high, the result
// is 20 + 8 + 20 = 48.
int FlowLayout::arrange(const QRect& rect, bool apply) const {
    const QRect inside = rect.marginsRemoved(contentsMargins());
    int x = inside.x();
    int y = inside.y();
    int rowHeight = 0;
    for (QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;
        const QSize hint = item->sizeHint();
        // An item wider than the whole row is narrowed to it, and a negative width counts as zero.
        const int width = std::min(hint.width(), std::max(inside.width(), 0));
        // A new row when this one already holds an item and the next would cross its end.
        if (x > inside.x() && x + width > inside.x() + inside.width()) {
            x = inside.x();
            y += rowHeight + spacing();
            rowHeight = 0;
        }
        if (apply) item->setGeometry(QRect(QPoint(x, y), QSize(width, hint.height())));
        x += width + spacing();
        rowHeight = std::max(rowHeight, hint.height());
    }
    const QMargins margins = contentsMargins();
    // Subtracting inside.y() makes the height independent of where the rectangle lies.
    return y + rowHeight - inside.y() + margins.top() + margins.bottom();
}

}  // namespace lumvane::app
