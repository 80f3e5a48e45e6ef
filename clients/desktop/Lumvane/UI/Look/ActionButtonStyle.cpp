/*
 * Draws and measures a push button as a tinted row with an optional symbol before its text.
 * apply() gives each button a style object of its own, which holds the colour; Qt then calls
 * polish() to set it up, sizeFromContents() for its size and drawControl() to paint it. The last
 * two work out the font and symbol size afresh, with the same paddings, so they must change
 * together or the text gets cut.
 */
#include "Lumvane/UI/Look/ActionButtonStyle.h"

#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/ScaledFont.h"
#include "Lumvane/UI/Look/Symbols.h"
#include "Lumvane/UI/Look/TextScale.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPainter>
#include <QStyleOptionButton>

namespace lumvane::app {
namespace {

constexpr int kPadX = 14;
constexpr int kPadY = 10;
constexpr int kSymbolGap = 8;
constexpr double kRadius = 9;

QFont labelFont() {
    return Font::scaled(TextStyle::Body, QFont::Medium);
}

// The symbol comes from a dynamic property of the button. A null widget or an unset property gives
// an empty string, which means no symbol and no gap.
QString symbolOf(const QWidget* widget) {
    return widget ? widget->property("symbol").toString() : QString();
}

}  // namespace

ActionButtonStyle::ActionButtonStyle(const QColor& color) : color_(color) {
    // polish() stores a font in the widget, so a new text size has to be written there again and
    // the layout told. With this style as the context object, the connection ends when the style
    // is destroyed.
    connect(&TextScale::shared(), &TextScale::factorChanged, this, [this] {
        for (QWidget* widget : QApplication::allWidgets()) {
            // Each style answers for its own widgets only, as every style of this kind gets the
            // signal.
            if (widget->style() != this) continue;
            widget->setFont(labelFont());
            widget->updateGeometry();
        }
    });
}

QColor ActionButtonStyle::labelColor(const QPalette& palette) const {
    const QColor card = lvCard(palette);
    // The tint is first laid over the card, because the contrast has to be judged against the
    // colour really seen. It uses the resting fill, so the label keeps its colour while the button
    // is held.
    return readableOn(color_, composedOver(withOpacity(color_, fillOpacity(false)), card));
}

ActionButtonStyle* ActionButtonStyle::apply(QAbstractButton* button, const QColor& color) {
    auto* style = new ActionButtonStyle(color);
    // setStyle() does not take ownership; the parent is what frees the style with its button.
    style->setParent(button);
    button->setStyle(style);
    return style;
}

void ActionButtonStyle::polish(QWidget* widget) {
    QProxyStyle::polish(widget);
    widget->setFont(labelFont());
    // Takes the width on offer, while the height stays at the size hint.
    widget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    widget->setAttribute(Qt::WA_Hover);
}

void ActionButtonStyle::drawControl(ControlElement element, const QStyleOption* option,
                                    QPainter* painter, const QWidget* widget) const {
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    if (element != CE_PushButton || !button) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    const bool pressed = button->state.testFlag(State_Sunken);
    const bool enabled = button->state.testFlag(State_Enabled);
    const QColor color =
        enabled ? labelColor(button->palette) : withOpacity(labelColor(button->palette), 0.45);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(withOpacity(color_, fillOpacity(pressed)));
    painter->drawRoundedRect(QRectF(button->rect), kRadius, kRadius);

    const QFont font = labelFont();
    const QRect content = button->rect.adjusted(kPadX, kPadY, -kPadX, -kPadY);
    int x = content.left();
    const QString symbol = symbolOf(widget);
    if (!symbol.isEmpty()) {
        const int side = symbolSizeForText(font.pixelSize());
        // QRect::center() falls half a pixel short, as bottom() is top + height - 1: with top 10
        // and height 21 it gives 20, and the added 0.5 reaches the true middle, 20.5.
        paintSymbol(*painter, QRectF(x, content.center().y() - side / 2.0 + 0.5, side, side),
                    symbol, color);
        x += side + kSymbolGap;
    }
    painter->setFont(font);
    painter->setPen(color);
    // The 1 makes up for right() being the last pixel inside: in a button 200 wide with no symbol,
    // 185 - 14 + 1 = 172, which is 200 less both paddings. Longer text is elided to this width.
    const QRect textRect(x, content.top(), content.right() - x + 1, content.height());
    painter->drawText(
        textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        QFontMetrics(font).elidedText(button->text, Qt::ElideRight, textRect.width()));
    painter->restore();
}

QSize ActionButtonStyle::sizeFromContents(ContentsType type, const QStyleOption* option,
                                          const QSize& size, const QWidget* widget) const {
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    if (type != CT_PushButton || !button) {
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    }
    // Measures with the font that drawControl() uses and leaves the passed size aside. Text 100
    // wide and 18 high with a symbol of 16 gives 100 + 16 + 8 + 28 = 152 by 18 + 20 = 38.
    const QFont font = labelFont();
    int width = textWidth(font, button->text);
    int height = QFontMetrics(font).height();
    if (!symbolOf(widget).isEmpty()) {
        const int side = symbolSizeForText(font.pixelSize());
        width += side + kSymbolGap;
        height = std::max(height, side);
    }
    return {width + 2 * kPadX, height + 2 * kPadY};
}

}  // namespace lumvane::app
