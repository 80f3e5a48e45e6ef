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
        QColor fill = button->state.testFlag(State_Sunken) ? tint_.darker(115) : tint_;
        if (!enabled) fill = withOpacity(fill, 0.4);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(fill);
        painter->drawRoundedRect(QRectF(button->rect).adjusted(1, 1, -1, -1), kRadius, kRadius);
        painter->restore();
        return;
    }
    // The wrapped style draws the label (text, icon, focus) in white.
    QStyleOptionButton label = *button;
    const QColor ink = enabled ? QColor(Qt::white) : withOpacity(Qt::white, 0.7);
    label.palette.setColor(QPalette::ButtonText, ink);
    label.palette.setColor(QPalette::WindowText, ink);
    QProxyStyle::drawControl(element, &label, painter, widget);
}

}  // namespace lumvane::app
