#include "Lumvane/UI/Code/WrappingRow.h"

#include <QBoxLayout>
#include <QEvent>

#include <algorithm>

#include "Lumvane/UI/Code/WrappingButton.h"

namespace lumvane::app {

namespace {

// The least a group can take: an inner row once it has wrapped, a button once its title has
// wrapped, any other group whole.
int leastWidth(const QWidget* group) {
    if (qobject_cast<const WrappingRow*>(group) || qobject_cast<const WrappingButton*>(group))
        return group->minimumSizeHint().width();
    return group->sizeHint().width();
}

}  // namespace

WrappingRow::WrappingRow(QWidget* leading, QWidget* trailing, int spacing, QWidget* parent)
    : QWidget(parent), leading_(leading), trailing_(trailing) {
    row_ = new QBoxLayout(QBoxLayout::LeftToRight, this);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(spacing);
    row_->addWidget(leading_, 0, Qt::AlignLeft | Qt::AlignVCenter);
    row_->addStretch(1);
    row_->addWidget(trailing_, 0, Qt::AlignRight | Qt::AlignVCenter);
}

bool WrappingRow::wrapped() const {
    return row_->direction() == QBoxLayout::TopToBottom;
}

int WrappingRow::oneRowWidth() const {
    return leading_->sizeHint().width() + row_->spacing() * 2 + trailing_->sizeHint().width();
}

QSize WrappingRow::sizeHint() const {
    return {oneRowWidth(), row_->sizeHint().height()};
}

QSize WrappingRow::minimumSizeHint() const {
    return {std::max(leastWidth(leading_), leastWidth(trailing_)),
            row_->totalMinimumSize().height()};
}

void WrappingRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateWrapping();
}

bool WrappingRow::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // A control that grows (a new label, a larger text size) asks for a new layout.
    if (event->type() == QEvent::LayoutRequest) updateWrapping();
    return handled;
}

void WrappingRow::updateWrapping() {
    const auto direction =
        width() > 0 && width() < oneRowWidth() ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    if (row_->direction() != direction) row_->setDirection(direction);
}

}  // namespace lumvane::app
