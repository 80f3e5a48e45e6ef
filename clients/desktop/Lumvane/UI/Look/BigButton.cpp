#include "Lumvane/UI/Look/BigButton.h"

#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/ScaledFont.h"
#include "Lumvane/UI/Look/Symbols.h"
#include "Lumvane/UI/Look/TextScale.h"

#include <QPainter>

namespace lumvane::app {
namespace {

constexpr int kPadX = 14;
constexpr int kPadY = 10;
constexpr int kGap = 10;
constexpr int kLineGap = 1;
constexpr int kMinimumWidth = 130;
constexpr double kRadius = 9;
constexpr double kSubtitleOpacity = 0.85;

struct Fonts {
    QFont icon = Font::scaled(TextStyle::Title2);
    QFont title = Font::scaled(TextStyle::Headline);
    QFont subtitle = Font::scaled(TextStyle::Caption1);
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
    const Fonts fonts;
    const QFontMetrics title(fonts.title);
    const QFontMetrics subtitle(fonts.subtitle);
    const int side = symbolSizeForText(fonts.icon.pixelSize());
    const int textWidth =
        std::max(title.horizontalAdvance(text()), subtitle.horizontalAdvance(subtitle_));
    const int textHeight = title.height() + kLineGap + subtitle.height();
    return {std::max(kMinimumWidth, side + kGap + textWidth + 2 * kPadX),
            std::max(side, textHeight) + 2 * kPadY};
}

QSize BigButton::minimumSizeHint() const {
    return {kMinimumWidth, sizeHint().height()};
}

void BigButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor fill = prominent_ ? lvBlue() : lvCard(palette());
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
    if (!isEnabled()) painter.setOpacity(0.5);

    const Fonts fonts;
    const QFontMetrics title(fonts.title);
    const QFontMetrics subtitle(fonts.subtitle);
    const QRect content = rect().adjusted(kPadX, kPadY, -kPadX, -kPadY);
    const int side = symbolSizeForText(fonts.icon.pixelSize());
    paintSymbol(painter, QRectF(content.left(), content.center().y() - side / 2.0, side, side),
                icon_, ink);
    const int x = content.left() + side + kGap;
    const int textWidth = content.right() - x + 1;
    const int textHeight = title.height() + kLineGap + subtitle.height();
    int y = content.top() + (content.height() - textHeight) / 2;
    painter.setPen(ink);
    painter.setFont(fonts.title);
    painter.drawText(QRect(x, y, textWidth, title.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     title.elidedText(text(), Qt::ElideRight, textWidth));
    y += title.height() + kLineGap;
    painter.setFont(fonts.subtitle);
    painter.setPen(withOpacity(ink, kSubtitleOpacity));
    painter.drawText(QRect(x, y, textWidth, subtitle.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     subtitle.elidedText(subtitle_, Qt::ElideRight, textWidth));
}

}  // namespace lumvane::app
