/*
 * Builds a centred column of a symbol, a title, an optional description and a row of controls. The
 * constructor makes the fixed parts, and addControl() fills the row afterwards. Text scale changes
 * resize the symbol through a signal, and palette changes recolour it through changeEvent().
 */
#include "Lumvane/UI/Look/EmptyState.h"

#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/ScaledFont.h"
#include "Lumvane/UI/Look/Symbols.h"
#include "Lumvane/UI/Look/TextColor.h"
#include "Lumvane/UI/Look/TextScale.h"

#include <QEvent>
#include <QVBoxLayout>

namespace lumvane::app {
namespace {

constexpr int kSymbolBase = 40;

}  // namespace

EmptyState::EmptyState(const QString& title, const QString& systemImage, const QString& description,
                       QWidget* parent)
    : QWidget(parent), image_(new SymbolView(systemImage, this)), title_(new QLabel(title, this)) {
    auto* column = new QVBoxLayout(this);
    column->setSpacing(8);
    // This stretch and the equal one at the end of the column share the spare height, which keeps
    // the group vertically centred.
    column->addStretch(1);

    image_->setTint(secondaryColor(palette()));
    auto sizeImage = [this] {
        image_->setPixelSize(scaledSize(kSymbolBase, TextScale::shared().factor()));
    };
    sizeImage();
    // With image_ as the context object, the connection ends when the symbol is destroyed, so the
    // lambda cannot run on it later.
    connect(&TextScale::shared(), &TextScale::factorChanged, image_, sizeImage);
    column->addWidget(image_, 0, Qt::AlignHCenter);

    // Titles and descriptions may carry engine messages and paths: shown as written.
    title_->setTextFormat(Qt::PlainText);
    title_->setAlignment(Qt::AlignHCenter);
    title_->setWordWrap(true);
    followScaledFont(title_, TextStyle::Headline, QFont::DemiBold,
                     [](QFont& font) { font.setBold(true); });
    column->addWidget(title_);

    // An empty description creates no label, so it takes neither a line nor the column's spacing,
    // and description_ stays null.
    if (!description.isEmpty()) {
        description_ = new QLabel(description, this);
        description_->setTextFormat(Qt::PlainText);
        description_->setAlignment(Qt::AlignHCenter);
        description_->setWordWrap(true);
        followSecondaryText(description_);
        followScaledFont(description_, TextStyle::Callout);
        column->addWidget(description_);
    }

    actions_ = new QHBoxLayout;
    actions_->setSpacing(8);
    // Equal stretches on both sides centre the controls; addControl() counts on the second one
    // staying last.
    actions_->addStretch(1);
    actions_->addStretch(1);
    column->addSpacing(4);
    column->addLayout(actions_);
    column->addStretch(1);
}

QString EmptyState::symbol() const {
    return image_->symbol();
}

// With only the stretches the count is 2, so the first control goes in at index 1; the next sees 3
// and goes in at 2, to its right.
void EmptyState::addControl(QWidget* control) {
    // Between the two stretches, after the controls already there.
    actions_->insertWidget(actions_->count() - 1, control);
}

void EmptyState::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Another appearance: the symbol in its secondary colour.
    if (event->type() == QEvent::PaletteChange) image_->setTint(secondaryColor(palette()));
}

}  // namespace lumvane::app
