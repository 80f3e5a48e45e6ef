/*
 * Draws a faint ring with a stronger arc over it, and a timer advances the arc's angle and asks
 * for a repaint. The timer runs only between the show and hide events, so a hidden spinner costs
 * no repaints. The size follows the shared text scale.
 */
#include "Lumvane/UI/Parts/Spinner.h"

#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/TextScale.h"

#include <QPainter>

namespace lumvane::app {

Spinner::Spinner(ControlSize size, QWidget* parent) : QWidget(parent), size_(size) {
    installLookAccessibility();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    turn_.setInterval(80);
    connect(&turn_, &QTimer::timeout, this, [this] {
        // 30 degrees every 80 ms makes a full turn in 12 steps, 960 ms; 330 wraps to 0.
        angle_ = (angle_ + 30) % 360;
        update();
    });
    connect(&TextScale::shared(), &TextScale::factorChanged, this, [this] { updateGeometry(); });
}

QSize Spinner::sizeHint() const {
    const int base = size_ == ControlSize::Mini ? 12 : size_ == ControlSize::Small ? 16 : 20;
    const int side = scaledSize(base, TextScale::shared().factor());
    return {side, side};
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int side = std::min(width(), height());
    const double pen = std::max(1.5, side / 8.0);
    // A stroke is centred on its outline, so the box is inset by half the pen: for a side of 16
    // the pen is 2 and the box starts at 1, 14 wide.
    const QRectF box((width() - side) / 2.0 + pen / 2, (height() - side) / 2.0 + pen / 2,
                     side - pen, side - pen);
    painter.setPen(QPen(withOpacity(secondaryColor(palette()), 0.25), pen));
    painter.drawEllipse(box);
    painter.setPen(QPen(secondaryColor(palette()), pen, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arcs in sixteenths of a degree, counterclockwise. The negated start makes the
    // 100-degree arc turn clockwise.
    painter.drawArc(box, -angle_ * 16, 100 * 16);
}

void Spinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    turn_.start();
}

void Spinner::hideEvent(QHideEvent* event) {
    turn_.stop();
    QWidget::hideEvent(event);
}

}  // namespace lumvane::app
