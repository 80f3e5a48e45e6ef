/*
 * Builds the small widgets shared by the settings panes, each with its scaled font and, where
 * needed, its colour and accessible name already set. The functions return widgets owned by the
 * parent passed in, and the caller places them in a layout. LabelledRow and StatusLine build their
 * own inner layout; StatusLine also recolours its icon when the palette changes.
 */
#include "Lumvane/UI/Settings/PaneParts.h"

#include "Lumvane/UI/Look/Accessibility.h"
#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/Symbols.h"
#include "Lumvane/UI/Look/TextColor.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>

namespace lumvane::app {

QLabel* paneTitle(const QString& text, QWidget* parent) {
    auto* title = new HeadingLabel(text, parent);
    title->setTextFormat(Qt::PlainText);
    followScaledFont(title, TextStyle::Headline, QFont::DemiBold);
    return title;
}

QLabel* paneSubheading(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    followScaledFont(label, TextStyle::Subheadline, QFont::Medium);
    return label;
}

QFrame* paneDivider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    // A plain frame draws its line in the foreground colour, so the role chosen here sets the
    // divider's colour and lets it follow the palette.
    line->setForegroundRole(QPalette::Mid);
    return line;
}

QLabel* paneNote(const QString& text, TextStyle style, QWidget* parent, bool html) {
    auto* label = new QLabel(parent);
    // The format is fixed before the text is set, so QLabel does not guess it and plain text that
    // looks like markup stays literal.
    label->setTextFormat(html ? Qt::RichText : Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    followScaledFont(label, style);
    followSecondaryText(label);
    return label;
}

QCheckBox* paneSwitch(const QString& text, QWidget* parent) {
    auto* box = new QCheckBox(text, parent);
    box->setAccessibleName(text);
    followScaledFont(box, TextStyle::Body);
    return box;
}

LabelledRow::LabelledRow(const QString& label, const QString& value, QWidget* parent)
    : QWidget(parent), value_(new QLabel(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* name = new QLabel(label, this);
    name->setTextFormat(Qt::PlainText);
    followScaledFont(name, TextStyle::Body);
    row->addWidget(name);
    row->addStretch(1);
    value_->setTextFormat(Qt::PlainText);
    value_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The label names the value and setValue puts the value in the description, so a screen reader
    // focused on the value gets both.
    value_->setAccessibleName(label);
    followScaledFont(value_, TextStyle::Body);
    followSecondaryText(value_);
    row->addWidget(value_);
    setValue(value);
}

// Text and accessible description change together here; setting the text through valueLabel()
// would leave the description behind.
void LabelledRow::setValue(const QString& value) {
    value_->setText(value);
    value_->setAccessibleDescription(value);
}

StatusLine::StatusLine(const QString& symbol, const QString& text, const QColor& color,
                       QWidget* parent)
    : QWidget(parent),
      symbol_(symbol),
      color_(color),
      icon_(new SymbolView(symbol, this)),
      text_(new QLabel(text, this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    icon_->setTint(shownColor());
    // Top alignment keeps the icon beside the first line when the text wraps.
    row->addWidget(icon_, 0, Qt::AlignTop);
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    text_->setAccessibleName(text);
    followScaledFont(text_, TextStyle::Body);
    const QColor accent = color;
    // The lambda captures a copy of the colour, not this, and works from the palette it is given.
    // It applies the same rule as shownColor, so the two have to change together or icon and text
    // will differ.
    followTextColor(text_, [accent](const QPalette& palette) {
        return accent.isValid() ? accentText(accent, palette) : secondaryColor(palette);
    });
    row->addWidget(text_, 1);
}

QColor StatusLine::shownColor() const {
    return color_.isValid() ? accentText(color_, palette()) : secondaryColor(palette());
}

void StatusLine::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The icon holds a fixed tint, so it is worked out again for the new palette; the text is
    // handled by followTextColor.
    if (event->type() == QEvent::PaletteChange) icon_->setTint(shownColor());
}

}  // namespace lumvane::app
