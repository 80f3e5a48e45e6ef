// The commit graph's part of one history row: the lane segments coming in from the row above,
// those leaving towards the row below, and the commit's dot. The engine has laid the graph out;
// a cell only turns a row's numbers into a picture and needs nothing but its own row and the
// one above, so rows paint independently and in any order.
#pragma once

#include <QColor>
#include <QList>
#include <QPainterPath>
#include <QRectF>

#include "Lumvane/Agent/HistoryModels.h"

class QPainter;

namespace lumvane::app {

class GraphCell {
  public:
    // Lanes beyond this many are cut off at the column's edge.
    static constexpr int kMaxLanes = 10;

    // `previous` is the row drawn directly above, null for the list's first row.
    GraphCell(const GraphRow& row, const GraphRow* previous, double laneWidth);

    // Draws into `cell` (its top-left is the cell's origin), clipped to it; `card` is the
    // surface colour the dot is cut out of.
    void paint(QPainter& painter, const QRectF& cell, const QColor& card) const;

    // The x of a lane's centre in the cell.
    static double laneCenter(qint64 lane, double laneWidth);
    // One segment from `from` at the level `top` to `to` at `bottom`: straight when the lane
    // stays, else an S-curve leaving and arriving vertically with its midpoint halfway down.
    static QPainterPath segment(qint64 from, qint64 to, double top, double bottom,
                                double laneWidth);
    // The width of the graph column for a whole history: one lane per lane reached, at most
    // ten, plus 8.
    static int columnWidth(const QList<GraphRow>& history, double laneWidth);

  private:
    const GraphRow& row_;
    const GraphRow* previous_;
    double laneWidth_;
};

}  // namespace lumvane::app
