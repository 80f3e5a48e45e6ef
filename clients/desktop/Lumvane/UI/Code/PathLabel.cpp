#include "Lumvane/UI/Code/PathLabel.h"

#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace lumvane::app {

namespace {

// Lays `text` out in lines of at most `width`, breaking between words where it can and inside a
// word where it must; returns the height taken.
int layOut(QTextLayout& layout, int width) {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(width, 1));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return int(std::ceil(y));
}

}  // namespace

PathLabel::PathLabel(const QString& path, QWidget* parent) : QLabel(path, parent) {
    setTextFormat(Qt::PlainText);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QSize PathLabel::sizeHint() const {
    const QMargins margins = contentsMargins();
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 1 + margins.left() + margins.right(),
            metrics.height() + margins.top() + margins.bottom()};
}

QSize PathLabel::minimumSizeHint() const {
    // A few letters a line: narrower than that, nobody reads it anyway.
    const QMargins margins = contentsMargins();
    const QFontMetrics metrics(font());
    return {std::min(metrics.horizontalAdvance(QStringLiteral("MMMM")), sizeHint().width()),
            metrics.height() + margins.top() + margins.bottom()};
}

int PathLabel::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    QTextLayout layout(text(), font());
    return layOut(layout, width - margins.left() - margins.right()) + margins.top() +
           margins.bottom();
}

void PathLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect inside = contentsRect();
    QTextLayout layout(text(), font());
    layOut(layout, inside.width());
    painter.setPen(palette().color(foregroundRole()));
    layout.draw(&painter, inside.topLeft());
}

}  // namespace lumvane::app
