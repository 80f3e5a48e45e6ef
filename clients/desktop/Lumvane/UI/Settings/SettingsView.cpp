#include "Lumvane/UI/Settings/SettingsView.h"

namespace lumvane::app {

SettingsView::SettingsView(const ViewEnvironment&, QWidget* parent)
    : ScreenPlaceholder(QStringLiteral("Ajustes"), QStringLiteral("gearshape"), parent) {}

}  // namespace lumvane::app
