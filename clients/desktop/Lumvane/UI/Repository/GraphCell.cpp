/*
 * Paints one laid-out history row: the lane lines, then the commit's dot on top. A segment runs
 * from the middle of one row to the middle of the next, so paint() strokes both the previous row's
 * lines and its own and lets the clip keep the half inside the cell. The cell holds references to
 * its rows, which must outlive it.
 */
#include "Lumvane/UI/Repository/GraphCell.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "Lumvane/UI/Look/Palette.h"

namespace lumvane::app {

GraphCell::GraphCell(const GraphRow& row, const GraphRow* previous, double laneWidth)
    : row_(row), previous_(previous), laneWidth_(laneWidth) {}

double GraphCell::laneCenter(qint64 lane, double laneWidth) {
    // With lanes 16 wide, lane 0 is centred at 0 + 8 + 4 = 12 and lane 1 at 28.
    return static_cast<double>(lane) * laneWidth + laneWidth / 2 + 4;
}

QPainterPath GraphCell::segment(qint64 from, qint64 to, double top, double bottom,
                                double laneWidth) {
    const double x0 = laneCenter(from, laneWidth);
    const double x1 = laneCenter(to, laneWidth);
    QPainterPath path(QPointF(x0, top));
    if (from == to) {
        path.lineTo(x1, bottom);
    } else {
        const double middle = (top + bottom) / 2;
        path.cubicTo(QPointF(x0, middle), QPointF(x1, middle), QPointF(x1, bottom));
    }
    return path;
}

int GraphCell::columnWidth(const QList<GraphRow>& history, double laneWidth) {
    qint64 widest = 0;
    for (const GraphRow& row : history) {
        qint64 reach = row.column;
        for (const GraphLine& line : row.lines) reach = std::max({reach, line.from, line.to});
        widest = std::max(widest, reach);
    }
    // Lanes count from 0, so a widest reach of 2 means 3 lanes: 3 * 16 + 8 = 56. An empty history
    // still gets one lane, 24.
    const qint64 lanes = std::min<qint64>(widest + 1, kMaxLanes);
    return static_cast<int>(std::lround(static_cast<double>(lanes) * laneWidth + 8));
}

void GraphCell::paint(QPainter& painter, const QRectF& cell, const QColor& card) const {
    const double h = cell.height();
    const double w = laneWidth_;
    painter.save();
    painter.setClipRect(cell, Qt::IntersectClip);
    painter.translate(cell.topLeft());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);

    auto stroke = [&](const GraphLine& line, double top, double bottom) {
        painter.setPen(QPen(Color::lane(line.color), 2, Qt::SolidLine, Qt::FlatCap));
        painter.drawPath(segment(line.from, line.to, top, bottom, w));
    };
    if (previous_) {
        // The same curves the row above draws from its h / 2 to 3h / 2, moved up by one row. The
        // halves meet at the edge only while both rows have the same height.
        for (const GraphLine& line : previous_->lines) stroke(line, -h / 2, h / 2);
    }
    for (const GraphLine& line : row_.lines) stroke(line, h / 2, 3 * h / 2);

    const double radius = row_.commit.parents.size() >= 2 ? 4 : 5;
    const QPointF centre(laneCenter(row_.column, w), h / 2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(card);
    // Covers the lines around the dot with the card colour, so it has to come after the strokes
    // and before the dot itself.
    painter.drawEllipse(centre, radius + 2, radius + 2);
    painter.setBrush(Color::lane(row_.color));
    painter.drawEllipse(centre, radius, radius);
    painter.restore();
}

}  // namespace lumvane::app
