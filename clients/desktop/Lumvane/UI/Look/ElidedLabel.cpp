/*
 * Draws one line of text cut to the label's width and keeps a tooltip in step with the cut.
 * Painting and the tooltip both ask shownText(), which caches its last result, so they agree on
 * what is cut.
 */
#include "Lumvane/UI/Look/ElidedLabel.h"

#include "Lumvane/UI/Look/PlainText.h"

#include <QEvent>
#include <QPainter>

namespace lumvane::app {

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, QWidget* parent) : ElidedLabel({}, mode, parent) {}

ElidedLabel::ElidedLabel(const QString& text, Qt::TextElideMode mode, QWidget* parent)
    : QLabel(text, parent), mode_(mode) {
    setTextFormat(Qt::PlainText);
}

// The cache holds only while width, font and text all match; text() itself stays whole.
QString ElidedLabel::shownText() const {
    const int width = contentsRect().width();
    if (cutWidth_ != width || cutFont_ != font() || cutFrom_ != text()) {
        cut_ = fontMetrics().elidedText(text(), mode_, width);
        cutFrom_ = text();
        cutWidth_ = width;
        cutFont_ = font();
    }
    return cut_;
}

// A few characters' width is enough, so a layout can squeeze the label far below its full text.
QSize ElidedLabel::minimumSizeHint() const {
    return {fontMetrics().horizontalAdvance(QStringLiteral("a…z")),
            QLabel::minimumSizeHint().height()};
}

void ElidedLabel::paintEvent(QPaintEvent* event) {
    // A selectable text that shows whole is drawn as a label draws it, with its selection.
    if ((textInteractionFlags() & Qt::TextSelectableByMouse) && shownText() == text()) {
        QLabel::paintEvent(event);
        followCut();
        return;
    }
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter, shownText());
    // A new text can arrive without a resize or font change, so painting updates the tooltip too.
    followCut();
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    followCut();
}

void ElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) followCut();
}

void ElidedLabel::followCut() {
    if (mode_ != Qt::ElideRight) return;
    // The whole text while it is cut; no tooltip while it shows whole.
    const QString tip = shownText() == text() ? QString() : text();
    // Paints come often; an unchanged tooltip is not set again.
    if (tip == tipFor_) return;
    tipFor_ = tip;
    setPlainToolTip(this, tip);
}

}  // namespace lumvane::app
