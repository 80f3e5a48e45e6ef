#include "Lumvane/UI/Look/Badge.h"

#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/ScaledFont.h"

#include <QPainter>

namespace lumvane::app {

Badge::Badge(const QString& text, const QColor& color, QWidget* parent) : QLabel(text, parent) {
    setContentsMargins(8, 2, 8, 2);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAlignment(Qt::AlignCenter);
    setWordWrap(false);
    setTextFormat(Qt::PlainText);
    followScaledFont(this, TextStyle::Caption1, QFont::Medium);
    setColor(color);
}

namespace {

// The accent shaded just enough to read on its own tint (the capsule over a card), in either
// palette: a plain accent on its tint is too faint in dark mode.
QColor letterColor(const QColor& color, const QPalette& palette) {
    return readableOn(color, composedOver(withOpacity(color, 0.14), lvCard(palette)));
}

}  // namespace

void Badge::setColor(const QColor& color) {
    color_ = color;
    update();
}

void Badge::paintEvent(QPaintEvent* event) {
    const QColor letters = letterColor(color_, palette());
    if (palette().color(QPalette::WindowText) != letters) {
        QPalette colours = palette();
        colours.setColor(QPalette::WindowText, letters);
        setPalette(colours);
    }
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(color_, 0.14));
        const double radius = height() / 2.0;
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
    }
    QLabel::paintEvent(event);
}

namespace {

QFont badgeFont() {
    return Font::scaled(TextStyle::Caption1, QFont::Medium);
}

}  // namespace

QSize Badge::paintedSize(const QString& text) {
    const QFont font = badgeFont();
    return {textWidth(font, text) + 16, QFontMetrics(font).height() + 4};
}

void Badge::paint(QPainter& painter, const QPointF& at, const QString& text, const QColor& color) {
    const QRectF capsule(at, QSizeF(paintedSize(text)));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(color, 0.14));
    const double radius = capsule.height() / 2.0;
    painter.drawRoundedRect(capsule, radius, radius);
    painter.setFont(badgeFont());
    painter.setPen(letterColor(color, QPalette()));
    painter.drawText(capsule, Qt::AlignCenter | Qt::TextSingleLine, text);
    painter.restore();
}

}  // namespace lumvane::app
