#include "Lumvane/UI/Parts/SheetFrame.h"

#include "Lumvane/UI/Look/Accessibility.h"
#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/ScaledFont.h"
#include "Lumvane/UI/Look/TextColor.h"

#include <QVBoxLayout>

namespace lumvane::app {

SheetFrame::SheetFrame(int spacing, QWidget* parent)
    : QDialog(parent), column_(new QVBoxLayout(this)) {
    setWindowModality(Qt::WindowModal);
    setFixedWidth(520);
    column_->setContentsMargins(24, 24, 24, 24);
    column_->setSpacing(spacing);
    column_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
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
