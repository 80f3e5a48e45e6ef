#include "Lumvane/UI/Look/ScaledButtonStyle.h"

#include "Lumvane/UI/Look/ScaledFont.h"
#include "Lumvane/UI/Look/TextScale.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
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
    return qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QComboBox*>(widget);
}

void ScaledButtonStyle::polish(QWidget* widget) {
    QProxyStyle::polish(widget);
    if (isControl(widget)) widget->setFont(controlFont(controlSizeOf(widget)));
}

QSize ScaledButtonStyle::sizeFromContents(ContentsType type, const QStyleOption* option,
                                          const QSize& size, const QWidget* widget) const {
    QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
    const bool control = type == CT_PushButton || type == CT_ToolButton || type == CT_ComboBox;
    if (control && widget && controlSizeOf(widget) >= ControlSize::Large) {
        result.rwidth() += kLargeExtraWidth;
        result.setHeight(std::max(result.height(), kLargeMinimumHeight));
    }
    return result;
}

void ScaledButtonStyle::refreshControls() {
    for (QWidget* widget : QApplication::allWidgets()) {
        if (widget->style() == this && isControl(widget)) {
            widget->setFont(controlFont(controlSizeOf(widget)));
            widget->updateGeometry();
        }
    }
}

}  // namespace lumvane::app
