#include "Lumvane/UI/Parts/SheetFrame.h"

#include "Lumvane/UI/Look/Accessibility.h"
#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/ScaledFont.h"
#include "Lumvane/UI/Look/TextColor.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QEvent>
#include <QKeyEvent>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace lumvane::app {

bool pressFocusedButton(QDialog& dialog, QKeyEvent& event) {
    const bool enter = event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter;
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    if (!enter || modifiers != Qt::NoModifier) return false;
    auto* button = qobject_cast<QAbstractButton*>(dialog.focusWidget());
    if (!button || qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button))
        return false;
    if (!dialog.isAncestorOf(button) || !button->isVisible() || !button->isEnabled()) return false;
    event.accept();
    button->click();
    return true;
}

SheetFrame::SheetFrame(int spacing, QWidget* parent)
    : QDialog(parent), column_(new QVBoxLayout(this)) {
    setWindowModality(Qt::WindowModal);
    setFixedWidth(520);
    column_->setContentsMargins(24, 24, 24, 24);
    column_->setSpacing(spacing);
    // The sheet is as tall as its content (fitHeight): no room is left to align it in.
    column_->setAlignment(Qt::AlignLeft);
}

void SheetFrame::keyPressEvent(QKeyEvent* event) {
    if (pressFocusedButton(*this, *event)) return;
    QDialog::keyPressEvent(event);
}

bool SheetFrame::event(QEvent* event) {
    // The layout has been activated by now (a new text size, a state shown or hidden).
    const bool handled = QDialog::event(event);
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show) fitHeight();
    return handled;
}

void SheetFrame::fitHeight() {
    // Qt gives a window the least height of its items and its layout's hint at the hint's own
    // width: content that wraps at the sheet's width (a text, a form's rows) would be squeezed.
    // The sheet takes the height its content needs at its width, unless it fixed its own.
    if (!column_->hasHeightForWidth()) return;
    if (minimumHeight() == maximumHeight() && minimumHeight() != fittedHeight_) return;
    const int needed =
        std::max(column_->totalMinimumSize().height(), column_->totalHeightForWidth(width()));
    if (needed == fittedHeight_ && height() == needed) return;
    fittedHeight_ = needed;
    setFixedHeight(needed);
}

QLabel* SheetFrame::heading(const QString& text, QWidget* parent) {
    auto* label = new HeadingLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    followScaledFont(label, TextStyle::Title3, QFont::Normal,
                     [](QFont& font) { font.setBold(true); });
    return label;
}

QLabel* SheetFrame::secondaryText(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    followSecondaryText(label);
    return label;
}

}  // namespace lumvane::app
