/*
 * Works out and draws the three dots from nothing but the arguments: no state is kept between
 * frames, so the same clock value gives the same picture. Sizes come from one unit that follows
 * the text factor. The caller passes the clock and the unit to paint, which gets the squares from
 * places and fills an ellipse in each.
 */
#include "Lumvane/UI/Code/WorkingDots.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

#include "Lumvane/UI/Look/ScaledFont.h"

namespace lumvane::app::WorkingDots {

namespace {

// 2001-01-01 00:00 UTC in seconds since 1970.
constexpr double kReferenceDate = 978307200.0;
// One turn every 1.6 seconds.
constexpr double kTurnSeconds = 1.6;

}  // namespace

int unit(double factor) {
    return scaledSize(4, factor);
}

QSize frame(double factor) {
    const int u = unit(factor);
    return {5 * u, 3 * u};
}

double clockSeconds(double msSinceEpoch) {
    return msSinceEpoch / 1000.0 - kReferenceDate;
}

std::array<QRectF, 3> places(bool moving, double t, double u, QSizeF canvas) {
    const double cx = canvas.width() / 2;
    const double cy = canvas.height() / 2;
    const double p = t * 2 * std::numbers::pi / kTurnSeconds;
    std::array<QRectF, 3> squares;
    for (int k = 0; k < 3; ++k) {
        double dx = 0;
        double dy = 0;
        double d = 0;
        if (moving) {
            // The dots sit a third of a turn apart. The height follows sin(2q), twice as fast as
            // the sideways cosine, which closes the eight.
            const double q = p + k * 2 * std::numbers::pi / 3;
            dx = std::cos(q) * 1.6 * u;
            dy = std::sin(2 * q) * 0.35 * u;
            // Between 0.6 and 1.0 units across.
            d = u * (0.8 + 0.2 * std::sin(q));
        } else {
            dx = (k - 1) * 1.5 * u;
            d = 0.85 * u;
        }
        squares[k] = QRectF(cx + dx - d / 2, cy + dy - d / 2, d, d);
    }
    return squares;
}

void paint(QPainter& painter, const QRectF& frame, const QColor& color, bool moving, double t,
           double u) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    // The squares are laid out from the origin, so each moves to the frame's corner.
    for (const QRectF& square : places(moving, t, u, frame.size()))
        painter.drawEllipse(square.translated(frame.topLeft()));
    painter.restore();
}

}  // namespace lumvane::app::WorkingDots
