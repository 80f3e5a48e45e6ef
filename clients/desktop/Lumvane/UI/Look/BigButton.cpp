#include "Lumvane/UI/Look/BigButton.h"

#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/ScaledFont.h"
#include "Lumvane/UI/Look/Symbols.h"
#include "Lumvane/UI/Look/TextScale.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace lumvane::app {
namespace {

constexpr int kPadX = 14;
constexpr int kPadY = 10;
constexpr int kGap = 10;
constexpr int kLineGap = 1;
constexpr int kMinimumWidth = 130;
constexpr double kRadius = 9;
constexpr double kSubtitleOpacity = 0.85;
constexpr double kDisabledOpacity = 0.4;

// Where the symbol and the two lines go, from the fonts the button paints with at
// the current text scale. The size hints and the painting both come from here, so
// the button asks for exactly the room its texts take and never elides them when
// it gets that room.
struct Metrics {
    struct {
        QFont icon = Font::scaled(TextStyle::Title2);
        QFont title = Font::scaled(TextStyle::Headline);
        QFont subtitle = Font::scaled(TextStyle::Caption1);
    } fonts;  // first: the metrics below are made from it

    Metrics(const QWidget* widget, const QString& titleText, const QString& subtitleText)
        : title(fonts.title, widget), subtitle(fonts.subtitle, widget) {
        side = symbolSizeForText(fonts.icon.pixelSize());
        titleHeight = std::ceil(title.height());
        subtitleHeight = std::ceil(subtitle.height());
        linesWidth = std::max(textWidth(fonts.title, titleText, widget),
                              textWidth(fonts.subtitle, subtitleText, widget));
    }

    int textHeight() const { return titleHeight + kLineGap + subtitleHeight; }
    QSize size() const {
        return {std::max(kMinimumWidth, side + kGap + linesWidth + 2 * kPadX),
                std::max(side, textHeight()) + 2 * kPadY};
    }

    QFontMetricsF title;
    QFontMetricsF subtitle;
    int side = 0;
    int titleHeight = 0;
    int subtitleHeight = 0;
    int linesWidth = 0;
};

}  // namespace

BigButton::BigButton(const QString& title, const QString& subtitle, const QString& icon,
                     bool prominent, QWidget* parent)
    : QAbstractButton(parent), subtitle_(subtitle), icon_(icon), prominent_(prominent) {
    setText(title);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::TabFocus);
    connect(&TextScale::shared(), &TextScale::factorChanged, this, [this] {
        updateGeometry();
        update();
    });
    setAccessibleName(title);
    setAccessibleDescription(subtitle);
}

QSize BigButton::sizeHint() const {
    return Metrics(this, text(), subtitle_).size();
}

// The spacer after the texts may shrink to nothing, the texts may not: below its
// natural width the button would cut its subtitle.
QSize BigButton::minimumSizeHint() const {
    return sizeHint();
}

QColor BigButton::prominentFill() {
    // Deep enough for the subtitle's fainter white too.
    return fillUnderWhiteText(lvBlue(), kSubtitleOpacity);
}

void BigButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Disabled, the whole button fades, its fill too: a full-colour fill reads as usable.
    if (!isEnabled()) painter.setOpacity(kDisabledOpacity);
    const QColor fill = prominent_ ? prominentFill() : lvCard(palette());
    const QColor ink = prominent_ ? QColor(Qt::white) : palette().color(QPalette::WindowText);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), kRadius, kRadius);
    if (borderOpacity() > 0) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(
            QPen(withOpacity(palette().color(QPalette::WindowText), borderOpacity()), 1));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius - 0.5,
                                kRadius - 0.5);
    }
    if (isDown()) painter.setOpacity(0.8);

    const Metrics m(this, text(), subtitle_);
    const QRect content = rect().adjusted(kPadX, kPadY, -kPadX, -kPadY);
    paintSymbol(painter,
                QRectF(content.left(), content.center().y() - m.side / 2.0, m.side, m.side), icon_,
                ink);
    const int x = content.left() + m.side + kGap;
    const int textWidth = content.right() - x + 1;
    int y = content.top() + (content.height() - m.textHeight()) / 2;
    painter.setPen(ink);
    painter.setFont(m.fonts.title);
    painter.drawText(QRectF(x, y, textWidth, m.titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     m.title.elidedText(text(), Qt::ElideRight, textWidth));
    y += m.titleHeight + kLineGap;
    painter.setFont(m.fonts.subtitle);
    painter.setPen(withOpacity(ink, kSubtitleOpacity));
    painter.drawText(QRectF(x, y, textWidth, m.subtitleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     m.subtitle.elidedText(subtitle_, Qt::ElideRight, textWidth));
}

}  // namespace lumvane::app
