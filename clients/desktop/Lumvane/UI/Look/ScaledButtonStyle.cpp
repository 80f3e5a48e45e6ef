/*
 * Adjusts the wrapped style at a few points and leaves the rest to it. Fonts are set when a widget
 * is polished and set again by refreshControls when the text scale changes. The size and drawing
 * overrides run the wrapped style first and then add to its result, while standardIcon replaces
 * four icons outright. Control sizes come from controlSizeOf, so a size set on an ancestor counts
 * too.
 */
#include "Lumvane/UI/Look/ScaledButtonStyle.h"

#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/ScaledFont.h"
#include "Lumvane/UI/Look/Symbols.h"
#include "Lumvane/UI/Look/TextScale.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QPainter>
#include <QWidget>

namespace lumvane::app {
namespace {

// The large control size grows the control, never its label.
constexpr int kLargeExtraWidth = 8;
constexpr int kLargeMinimumHeight = 30;

}  // namespace

ScaledButtonStyle::ScaledButtonStyle(QStyle* base) : QProxyStyle(base) {
    connect(&TextScale::shared(), &TextScale::factorChanged, this,
            &ScaledButtonStyle::refreshControls);
}

bool ScaledButtonStyle::isControl(const QWidget* widget) {
    // qobject_cast returns null for a null widget, so null is simply no control.
    return qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QComboBox*>(widget);
}

void ScaledButtonStyle::polish(QWidget* widget) {
    QProxyStyle::polish(widget);
    // Comes after the base polish so that the control font has the last word. The size is read
    // here, so setControlSize on the widget or an ancestor should come first; a later call does
    // not itself refresh the font.
    if (isControl(widget)) widget->setFont(controlFont(controlSizeOf(widget)));
}

QSize ScaledButtonStyle::sizeFromContents(ContentsType type, const QStyleOption* option,
                                          const QSize& size, const QWidget* widget) const {
    QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
    const bool control = type == CT_PushButton || type == CT_ToolButton || type == CT_ComboBox;
    // Relies on the order of the ControlSize values, so ExtraLarge gets the same growth as Large.
    // A 60 × 24 button becomes 68 × 30, and one 34 high keeps its height. Without a widget the
    // size is unknown and nothing is added.
    if (control && widget && controlSizeOf(widget) >= ControlSize::Large) {
        result.rwidth() += kLargeExtraWidth;
        result.setHeight(std::max(result.height(), kLargeMinimumHeight));
    }
    return result;
}

QIcon ScaledButtonStyle::standardIcon(StandardPixmap icon, const QStyleOption* option,
                                      const QWidget* widget) const {
    switch (icon) {
        case SP_MessageBoxWarning:
            return symbolIcon(QStringLiteral("exclamationmark.triangle.fill"), lvOrange());
        case SP_MessageBoxCritical:
            return symbolIcon(QStringLiteral("xmark.octagon.fill"), lvRed());
        case SP_MessageBoxQuestion:
            return symbolIcon(QStringLiteral("questionmark.bubble"), lvBlue());
        case SP_MessageBoxInformation:
            return symbolIcon(QStringLiteral("info.circle"), lvBlue());
        default:
            return QProxyStyle::standardIcon(icon, option, widget);
    }
}

void ScaledButtonStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                      QPainter* painter, const QWidget* widget) const {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    const bool box = element == PE_IndicatorCheckBox;
    // Disabled indicators keep the wrapped style's fainter edge, so they still look disabled.
    if ((!box && element != PE_IndicatorRadioButton) || !option->state.testFlag(State_Enabled))
        return;
    // The wrapped style draws the edge from the window colour, which nearly vanishes on the
    // dark fields (and is faint on the light ones): draw it again, plainly.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(controlEdgeColor(option->palette), 1.0));
    painter->setBrush(Qt::NoBrush);
    // A 1-pixel pen is centred on its path, so the half-pixel inset keeps the stroke inside the
    // rectangle: a 14-pixel box is traced from 0.5 to 13.5 and painted from 0 to 14.
    const QRectF edge = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
    if (box)
        painter->drawRoundedRect(edge, 2, 2);
    else
        painter->drawEllipse(edge);
    painter->restore();
}

void ScaledButtonStyle::refreshControls() {
    for (QWidget* widget : QApplication::allWidgets()) {
        // allWidgets covers the whole application, so widgets drawn by another style are passed
        // over.
        if (widget->style() == this && isControl(widget)) {
            widget->setFont(controlFont(controlSizeOf(widget)));
            // The size hint depends on the control size as well as the font, so layouts are told
            // to ask for it again.
            widget->updateGeometry();
        }
    }
}

}  // namespace lumvane::app
