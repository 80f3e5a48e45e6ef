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

void Badge::setColor(const QColor& color) {
    color_ = color;
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, color_);
    setPalette(colours);
    update();
}

void Badge::paintEvent(QPaintEvent* event) {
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

}  // namespace lumvane::app
