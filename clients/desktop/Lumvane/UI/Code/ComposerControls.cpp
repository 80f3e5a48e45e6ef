/*
 * Draws and sizes the composer's small controls: a filled button, a plain or ringed symbol button,
 * a ring gauge and a capsule holding a file's name. The two button classes share one pattern:
 * sizes are kept unscaled and multiplied by the shared text scale whenever a size hint or a paint
 * needs them, so a scale change takes only a new layout and a repaint. The gauge keeps its last
 * fraction and derives its colour, spoken value and arc from it. The chip builds its row once from
 * a URL and hands that same URL back through a signal when its inner button is clicked.
 */
#include "Lumvane/UI/Code/ComposerControls.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "Lumvane/UI/Code/ComposerText.h"
#include "Lumvane/UI/Look/FileIcon.h"
#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/PlainText.h"
#include "Lumvane/UI/Look/ScaledFont.h"
#include "Lumvane/UI/Look/Symbols.h"
#include "Lumvane/UI/Look/TextScale.h"

namespace lumvane::app {

namespace {

// Reads the factor at each call; callers keep no scaled result between calls, so none goes stale.
int scaled(double size) {
    return scaledSize(size, TextScale::shared().factor());
}

// Repaints and re-measures the widget when the text scale changes.
void followScale(QWidget* widget) {
    // The widget is also the connection's context, so Qt drops the connection when the widget is
    // destroyed and the captured pointer is never used after that. updateGeometry makes a layout
    // ask for the size hint again; update repaints even when the size stays the same.
    QObject::connect(&TextScale::shared(), &TextScale::factorChanged, widget, [widget] {
        widget->updateGeometry();
        widget->update();
    });
}

}  // namespace

RoundButton::RoundButton(const QString& symbol, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), fill_(lvBlue()) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    followScale(this);
}

void RoundButton::setFill(const QColor& fill) {
    if (fill == fill_) return;
    fill_ = fill;
    update();
}

QSize RoundButton::sizeHint() const {
    const int side = scaled(28);
    return {side, side};
}

void RoundButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int side = scaled(28);
    // Centred in whatever rectangle the layout gave: a widget 40 wide with a side of 28 leaves 6
    // at the left and right.
    const QRectF square((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill_);
    painter.drawRoundedRect(square, 8, 8);
    const int symbol = scaled(13);
    paintSymbol(painter,
                QRectF(square.center().x() - symbol / 2.0, square.center().y() - symbol / 2.0,
                       symbol, symbol),
                symbol_, Qt::white);
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        // A 2-wide pen straddles its path, so the inset of 1 puts the focus ring's outer edge on
        // the square's edge.
        painter.drawRoundedRect(square.adjusted(1, 1, -1, -1), 8, 8);
    }
}

// Both sides are given before text scaling; sizeHint and paintEvent scale them.
SymbolButton::SymbolButton(const QString& symbol, double side, double symbolSide, bool ringed,
                           QWidget* parent)
    : QAbstractButton(parent),
      symbol_(symbol),
      side_(side),
      symbolSide_(symbolSide),
      ringed_(ringed) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    followScale(this);
}

QSize SymbolButton::sizeHint() const {
    const int side = scaled(side_);
    return {side, side};
}

void SymbolButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int side = scaled(side_);
    const QRectF square((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    const QColor text = palette().color(QPalette::Text);
    if (ringed_) {
        painter.setPen(QPen(withOpacity(text, 0.15), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(square.adjusted(0.5, 0.5, -0.5, -0.5));
    }
    const int symbol = scaled(symbolSide_);
    QColor tint = secondaryColor(palette());
    if (!isEnabled()) tint = withOpacity(tint, 0.35);
    paintSymbol(painter,
                QRectF(square.center().x() - symbol / 2.0, square.center().y() - symbol / 2.0,
                       symbol, symbol),
                symbol_, tint);
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.drawEllipse(square.adjusted(1, 1, -1, -1));
    }
}

ContextGauge::ContextGauge(QWidget* parent) : QWidget(parent) {
    installLookAccessibility();
    setObjectName(QStringLiteral("claudeContext"));
    // A fixed size: unlike the buttons, the gauge does not grow with the text scale.
    setFixedSize(22, 22);
}

void ContextGauge::setFraction(double fraction, std::optional<qint64> tokens,
                               std::optional<qint64> window) {
    // Stored as given, even when out of range or NaN; paintEvent limits it for the arc only.
    fraction_ = fraction;
    setAccessibleName(contextAccessibleName(fraction));
    setToolTip(plainToolTip(contextHelp(fraction, tokens, window)));
    update();
}

QColor ContextGauge::tint() const {
    return contextTint(fraction_);
}

QString ContextGauge::accessibleValue() const {
    return QStringLiteral("%1 %").arg(contextPercent(fraction_));
}

void ContextGauge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A capacity ring scaled to 0.45 of its frame around the centre.
    const double diameter = 22 * 0.45 * 2;
    const QRectF ring(width() / 2.0 - diameter / 2, height() / 2.0 - diameter / 2, diameter,
                      diameter);
    // NaN is replaced first because std::clamp would let it through, and rounding it to an integer
    // has no defined result. A fraction of 1.2 paints a full ring, a negative one none.
    const double shown = std::clamp(std::isnan(fraction_) ? 0.0 : fraction_, 0.0, 1.0);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(
        QPen(withOpacity(palette().color(QPalette::Text), 0.12), 3, Qt::SolidLine, Qt::FlatCap));
    painter.drawEllipse(ring);
    painter.setPen(QPen(tint(), 3, Qt::SolidLine, Qt::FlatCap));
    // Qt counts angles in sixteenths of a degree, anticlockwise from three o'clock. The arc so
    // starts at the top, and the minus sign runs it clockwise: 0.25 gives -1440, a quarter turn
    // ending at three o'clock.
    painter.drawArc(ring, 90 * 16, -int(std::lround(shown * 360 * 16)));
}

AttachmentChip::AttachmentChip(const QUrl& url, QWidget* parent)
    : QWidget(parent),
      url_(url),
      remove_(new SymbolButton(QStringLiteral("xmark.circle.fill"), 14, 11, false, this)) {
    const QString path = url.toLocalFile();
    // A path that ends in a slash has no file name, so the whole path stands in for it.
    const QString name = QFileInfo(path).fileName().isEmpty() ? path : QFileInfo(path).fileName();
    setObjectName(QStringLiteral("claudeAttachment"));
    setPlainToolTip(this, path);
    setAccessibleName(name);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 3, 8, 3);
    row->setSpacing(4);
    auto* icon = new QLabel(this);
    const QFont caption = Font::scaled(TextStyle::Caption1, QFont::Normal);
    const int iconSide = symbolSizeForText(caption.pixelSize());
    icon->setPixmap(symbolPixmap(fileIcon(path), iconSide, palette().color(QPalette::Text)));
    icon->setFixedSize(iconSide, iconSide);
    icon->setAccessibleName(QString());
    row->addWidget(icon);
    auto* label = new QLabel(this);
    // Without this the label would guess the format, and a file name containing tags could be
    // rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setText(visibleControls(name));
    label->setFont(caption);
    // Measured on the label's own text, after control characters were handled, so this must follow
    // setText; it keeps a tight layout from cutting the name.
    label->setMinimumWidth(textWidth(caption, label->text()));
    row->addWidget(label);
    remove_->setObjectName(QStringLiteral("claudeAttachmentRemove"));
    remove_->setAccessibleName(QStringLiteral("Quitar ") + name);
    setPlainToolTip(remove_, QStringLiteral("Quitar ") + name);
    row->addWidget(remove_);
    // The chip does not remove itself; it only reports its URL, and whoever listens decides.
    connect(remove_, &QAbstractButton::clicked, this, [this] { emit removeRequested(url_); });
}

void AttachmentChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(palette().color(QPalette::Text), 0.06));
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A radius of half the height makes the ends round: a chip 25 high gives a shape of 24 and a
    // radius of 12.
    painter.drawRoundedRect(shape, shape.height() / 2, shape.height() / 2);
}

}  // namespace lumvane::app
