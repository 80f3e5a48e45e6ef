#include "Lumvane/UI/Start/WelcomeView.h"

namespace lumvane::app {

WelcomeView::WelcomeView(const ViewEnvironment&, QWidget* parent)
    : ScreenPlaceholder(QStringLiteral("Pantalla inicial"), QStringLiteral("house"), parent) {}

}  // namespace lumvane::app
