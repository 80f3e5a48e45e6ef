/*
 * Paints a rounded, bordered surface and stacks an optional heading over one replaceable content
 * widget in a single column. Colours are read from the palette at each paint, so none are stored.
 */
#include "Lumvane/UI/Look/Card.h"

#include "Lumvane/UI/Look/Accessibility.h"
#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/ScaledFont.h"

#include <QPainter>

namespace lumvane::app {
namespace {

constexpr int kSpacing = 10;
constexpr double kRadius = 12;
constexpr double kBorderOpacity = 0.07;

}  // namespace

Card::Card(const std::optional<QString>& title, int padding, QWidget* content, QWidget* parent)
    : QFrame(parent), column_(new QVBoxLayout(this)) {
    column_->setContentsMargins(padding, padding, padding, padding);
    column_->setSpacing(kSpacing);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // An absent title builds no heading and leaves title_ null, while an empty string still gets
    // one.
    if (title) {
        title_ = new HeadingLabel(*title, this);
        followScaledFont(title_, TextStyle::Headline);
        column_->addWidget(title_);
    }
    if (content) setContent(content);
}

// The old widget leaves the column at once but is deleted from the event loop, so its own code may
// still be running during the swap.
void Card::setContent(QWidget* content) {
    if (content_) {
        column_->removeWidget(content_);
        content_->deleteLater();
    }
    content_ = content;
    column_->addWidget(content_);
}

void Card::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side, the one-pixel border falls on whole pixels inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setBrush(lvCard(palette()));
    painter.setPen(QPen(withOpacity(palette().color(QPalette::WindowText), kBorderOpacity), 1));
    painter.drawRoundedRect(box, kRadius, kRadius);
}

}  // namespace lumvane::app
