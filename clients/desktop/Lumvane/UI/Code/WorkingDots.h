// The mark at the start of the working line: three dots that run along a flat figure-of-eight
// while the assistant works and stand in a row while it waits for the user.
#pragma once

#include <QColor>
#include <QRectF>
#include <QSize>

#include <array>

class QPainter;

namespace lumvane::app {

namespace WorkingDots {

// The unit: 4 × factor, halves away from zero (4, 4, 5, 5, 6 for the five steps).
int unit(double factor);
// The frame the dots are drawn in: 5 units wide, 3 high.
QSize frame(double factor);
// Seconds since 2001-01-01 00:00 UTC, the clock the circling follows.
double clockSeconds(double msSinceEpoch);
// The squares the three dots are inscribed in, in drawing order, on a canvas of `canvas`
// size at the origin. `t` is the clock in seconds; a still mark passes 0.
std::array<QRectF, 3> places(bool moving, double t, double unit, QSizeF canvas);
// Draws the dots inside `frame`.
void paint(QPainter& painter, const QRectF& frame, const QColor& color, bool moving, double t,
           double unit);

}  // namespace WorkingDots

}  // namespace lumvane::app
