#include "Lumvane/UI/Look/Badge.h"

#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/ScaledFont.h"

#include <QEvent>
#include <QPainter>

namespace lumvane::app {

Badge::Badge(const QString& text, const QColor& color, QWidget* parent) : QLabel(text, parent) {
    setContentsMargins(8, 2, 8, 2);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAlignment(Qt::AlignCenter);
    setWordWrap(false);
    setTextFormat(Qt::PlainText);
    // Its own letters' colour, also inside a button (whose children draw in the button text).
    setForegroundRole(QPalette::WindowText);
    followScaledFont(this, TextStyle::Caption1, QFont::Medium);
    setColor(color);
}

namespace {

// The accent shaded just enough to read on its own tint (the capsule over a card), in either
// palette: a plain accent on its tint is too faint in dark mode.
QColor letterColor(const QColor& color, const QPalette& palette) {
    // The window is the plain surface letters read worst on, in either palette (a card is
    // lighter in the light one, darker in the dark one).
    return readableOn(color,
                      composedOver(withOpacity(color, 0.14), palette.color(QPalette::Window)));
}

}  // namespace

void Badge::setColor(const QColor& color) {
    color_ = color;
    showLetters();
    update();
}

void Badge::setLetterColor(const QColor& letters) {
    letters_ = letters;
    showLetters();
    update();
}

void Badge::showLetters() {
    const QColor letters = letters_.isValid() ? letters_ : letterColor(color_, palette());
    if (palette().color(QPalette::WindowText) == letters) return;
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, letters);
    setPalette(colours);
}

void Badge::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    // Another appearance, or a new parent's palette: the letters for it.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        showLetters();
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

namespace {

QFont badgeFont() {
    return Font::scaled(TextStyle::Caption1, QFont::Medium);
}

}  // namespace

QSize Badge::paintedSize(const QString& text) {
    const QFont font = badgeFont();
    return {textWidth(font, text) + 16, QFontMetrics(font).height() + 4};
}

QString Badge::fitted(const QString& text, int width) {
    const QFont font = badgeFont();
    const QFontMetrics metrics(font);
    const int room = width - 16;
    if (textWidth(font, text) <= room) return text;
    const QString shown = metrics.elidedText(text, Qt::ElideRight, room);
    // An ellipsis alone says nothing.
    return shown.size() >= 2 ? shown : QString();
}

void Badge::paint(QPainter& painter, const QPointF& at, const QString& text, const QColor& color) {
    const QRectF capsule(at, QSizeF(paintedSize(text)));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(color, 0.14));
    const double radius = capsule.height() / 2.0;
    painter.drawRoundedRect(capsule, radius, radius);
    painter.setFont(badgeFont());
    painter.setPen(letterColor(color, QPalette()));
    painter.drawText(capsule, Qt::AlignCenter | Qt::TextSingleLine, text);
    painter.restore();
}

}  // namespace lumvane::app
