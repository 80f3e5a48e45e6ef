/*
 * Draws the label's text itself, elided afresh for the current width at each paint, while text()
 * keeps the full string.
 */
#include "Lumvane/UI/Look/MiddleElidedLabel.h"

#include <QPainter>

namespace lumvane::app {

MiddleElidedLabel::MiddleElidedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
}

QString MiddleElidedLabel::shownText() const {
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width());
}

QSize MiddleElidedLabel::minimumSizeHint() const {
    // Lets a layout shrink the label to about one letter on each side of the ellipsis.
    return {fontMetrics().horizontalAdvance(QStringLiteral("a…z")),
            QLabel::minimumSizeHint().height()};
}

void MiddleElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter, shownText());
}

}  // namespace lumvane::app
