// The commit graph's cells painted into images: where lines run, the dot and its cut-out disc,
// the colours of any index, what the first and the last rows leave out, the column width and
// the row height at each text size.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <functional>
#include <optional>

#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/TextScale.h"
#include "Lumvane/UI/Repository/GraphCell.h"
#include "Lumvane/UI/Repository/HistoryRows.h"
#include "Lumvane/UI/Repository/HistoryView.h"

namespace lumvane::app {
namespace {

constexpr int kHeight = 48;
constexpr double kLane = 16;
const QColor kCard(Qt::white);

GraphRow rowOf(qint64 column, qint64 color, QList<GraphLine> lines, int parents = 1) {
    GraphRow row;
    row.commit.sha = "0123456789abcdef";
    for (int i = 0; i < parents; ++i) row.commit.parents.append(QString("p%1").arg(i));
    row.column = column;
    row.color = color;
    row.lines = std::move(lines);
    return row;
}

QImage paintCell(const GraphRow& row, const GraphRow* previous, int width = 200) {
    QImage image(width, kHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    GraphCell(row, previous, kLane).paint(painter, QRectF(0, 0, width, kHeight), kCard);
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

bool near(const QColor& a, const QColor& b, int tolerance = 24) {
    return a.alpha() > 200 && std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Some pixel within one pixel of (x, y) has the colour.
bool colourNear(const QImage& image, int x, int y, const QColor& colour) {
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
            if (near(image.pixelColor(x + dx, y + dy), colour)) return true;
    return false;
}

// The width of the pixels that pass the test, across the whole image.
int spanWidth(const QImage& image, const std::function<bool(const QColor&)>& test) {
    int left = image.width(), right = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (test(image.pixelColor(x, y))) left = std::min(left, x), right = std::max(right, x);
    return right < 0 ? 0 : right - left + 1;
}

bool blankRows(const QImage& image, int from, int to) {
    for (int y = from; y < to; ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() != 0) return false;
    return true;
}

TEST(GraphCell, LinesRunWhereTheGeometrySays) {
    // The outgoing curve's ends and control points, and the vertical line.
    const QPainterPath curve = GraphCell::segment(0, 2, 24, 72, kLane);
    ASSERT_EQ(curve.elementCount(), 4);
    EXPECT_EQ(QPointF(curve.elementAt(0)), QPointF(12, 24));
    EXPECT_EQ(QPointF(curve.elementAt(1)), QPointF(12, 48));
    EXPECT_EQ(QPointF(curve.elementAt(2)), QPointF(44, 48));
    EXPECT_EQ(QPointF(curve.elementAt(3)), QPointF(44, 72));
    EXPECT_EQ(GraphCell::laneCenter(9, kLane), 156);

    // Drawn: the dot sits in lane 3, away from the lines it is tested against.
    const QImage outgoing = paintCell(rowOf(3, 0, {{0, 2, 2}, {1, 1, 3}}), nullptr);
    EXPECT_TRUE(colourNear(outgoing, 13, 30, Color::lane(2)));
    for (int y : {30, 36}) {
        EXPECT_TRUE(near(outgoing.pixelColor(27, y), Color::lane(3))) << y;
        EXPECT_TRUE(near(outgoing.pixelColor(28, y), Color::lane(3))) << y;
        EXPECT_EQ(outgoing.pixelColor(25, y).alpha(), 0) << y;
        EXPECT_EQ(outgoing.pixelColor(30, y).alpha(), 0) << y;
    }
}

TEST(GraphCell, DotsAndTheirDiscs) {
    struct Case {
        int parents;
        int dot;
        int disc;
    };
    for (const Case& c : {Case{2, 8, 12}, Case{3, 8, 12}, Case{1, 10, 14}, Case{0, 10, 14}}) {
        const QImage image = paintCell(rowOf(0, 0, {}, c.parents), nullptr);
        EXPECT_EQ(spanWidth(image, [](const QColor& p) { return p.alpha() > 0; }), c.disc)
            << c.parents;
        // Pixels with some of the dot's blue over the white disc.
        EXPECT_EQ(spanWidth(image, [](const QColor& p) { return p.alpha() > 0 && p.red() < 235; }),
                  c.dot)
            << c.parents;
    }
}

TEST(GraphCell, ColoursOfAnyIndex) {
    struct Case {
        qint64 index;
        QColor colour;
    };
    for (const Case& c : {Case{9, lvOrange()}, Case{8, lvBlue()}, Case{0, lvBlue()},
                          Case{-1, Color::lanes()[7]}, Case{-9, Color::lanes()[7]}}) {
        const QImage image = paintCell(rowOf(0, c.index, {{1, 1, c.index}}), nullptr);
        EXPECT_TRUE(near(image.pixelColor(12, 24), c.colour)) << c.index;  // the dot
        EXPECT_TRUE(near(image.pixelColor(28, 40), c.colour)) << c.index;  // the line
    }
    // A negative lane draws outside the column and fails nothing.
    const QImage image = paintCell(rowOf(-2, -3, {{-1, -4, -5}}), nullptr, 40);
    EXPECT_TRUE(blankRows(image, 0, kHeight));
}

TEST(GraphCell, TheFirstRowStartsAtItsDotAndARowWithoutLinesEndsThere) {
    const GraphRow previous = rowOf(0, 0, {{0, 0, 0}, {1, 1, 1}});
    const QImage first = paintCell(rowOf(0, 0, {{0, 0, 0}, {0, 1, 1}}), nullptr);
    EXPECT_TRUE(blankRows(first, 0, 24 - 7));
    EXPECT_FALSE(blankRows(first, 24 + 7, kHeight));

    const QImage last = paintCell(rowOf(0, 0, {}), &previous);
    EXPECT_FALSE(blankRows(last, 0, 24 - 7));
    EXPECT_TRUE(blankRows(last, 24 + 7, kHeight));
    EXPECT_TRUE(near(last.pixelColor(28, 10), Color::lane(1)));  // the lane passing by, above
}

TEST(GraphCell, ColumnWidthAndClipping) {
    struct Case {
        QList<GraphRow> history;
        int width;
    };
    const GraphRow wide = rowOf(2, 0, {{2, 14, 1}, {3, 3, 2}});
    const Case cases[] = {
        {{}, 24},
        {{rowOf(0, 0, {}), rowOf(0, 0, {{0, 0, 0}})}, 24},
        {{rowOf(0, 0, {{0, 1, 0}}), rowOf(1, 0, {})}, 40},
        {{rowOf(0, 0, {{0, 0, 0}}), wide}, 168},
    };
    for (const Case& c : cases) EXPECT_EQ(GraphCell::columnWidth(c.history, kLane), c.width);

    // Painted in a wider image, nothing lands right of the 168 px column.
    QImage image(400, kHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    GraphCell(rowOf(14, 0, {{14, 14, 1}, {2, 14, 2}}), &wide, kLane)
        .paint(painter, QRectF(0, 0, 168, kHeight), kCard);
    painter.end();
    const QImage cut = image.copy(168, 0, 400 - 168, kHeight);
    EXPECT_TRUE(blankRows(cut.convertToFormat(QImage::Format_ARGB32), 0, kHeight));
    EXPECT_FALSE(blankRows(image.copy(0, 0, 168, kHeight).convertToFormat(QImage::Format_ARGB32), 0,
                           kHeight));
}

TEST(GraphCell, RowHeightFollowsTheTextSize) {
    struct Case {
        double factor;
        int height;
    };
    for (const Case& c :
         {Case{0.9, 43}, Case{1.0, 48}, Case{1.15, 55}, Case{1.3, 62}, Case{1.5, 72}}) {
        EXPECT_EQ(HistoryView::rowHeight(c.factor), c.height) << c.factor;
    }
}

}  // namespace
}  // namespace lumvane::app
