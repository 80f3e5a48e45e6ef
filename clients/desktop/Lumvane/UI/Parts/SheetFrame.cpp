#include "Lumvane/UI/Parts/SheetFrame.h"

#include "Lumvane/UI/Look/Accessibility.h"
#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/ScaledFont.h"
#include "Lumvane/UI/Look/TextColor.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QKeyEvent>
#include <QRadioButton>
#include <QVBoxLayout>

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
    column_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
}

void SheetFrame::keyPressEvent(QKeyEvent* event) {
    if (pressFocusedButton(*this, *event)) return;
    QDialog::keyPressEvent(event);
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
