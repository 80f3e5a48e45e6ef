#include "Lumvane/UI/Look/BorderedProminentStyle.h"

#include "Lumvane/UI/Look/Palette.h"

#include <QPainter>
#include <QStyleOptionButton>

namespace lumvane::app {
namespace {

constexpr double kRadius = 6;

}  // namespace

BorderedProminentStyle::BorderedProminentStyle(const QColor& tint, QStyle* base)
    : QProxyStyle(base), tint_(tint.isValid() ? tint : lvBlue()) {}

void BorderedProminentStyle::drawControl(ControlElement element, const QStyleOption* option,
                                         QPainter* painter, const QWidget* widget) const {
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    if (!button || (element != CE_PushButtonBevel && element != CE_PushButtonLabel)) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    const bool enabled = button->state.testFlag(State_Enabled);
    if (element == CE_PushButtonBevel) {
        // White letters need a fill dark enough under them; a disabled button is not filled
        // with the accent at all, so it never reads as the screen's main action.
        const QColor accent = fillUnderWhiteText(tint_);
        QColor fill = button->state.testFlag(State_Sunken) ? accent.darker(115) : accent;
        if (!enabled) fill = withOpacity(button->palette.color(QPalette::WindowText), 0.1);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(fill);
        painter->drawRoundedRect(QRectF(button->rect).adjusted(1, 1, -1, -1), kRadius, kRadius);
        painter->restore();
        return;
    }
    // The wrapped style draws the label (text, icon, focus) in white, or as any disabled label.
    QStyleOptionButton label = *button;
    const QColor ink = enabled ? QColor(Qt::white)
                               : button->palette.color(QPalette::Disabled, QPalette::ButtonText);
    label.palette.setColor(QPalette::ButtonText, ink);
    label.palette.setColor(QPalette::WindowText, ink);
    QProxyStyle::drawControl(element, &label, painter, widget);
}

}  // namespace lumvane::app
