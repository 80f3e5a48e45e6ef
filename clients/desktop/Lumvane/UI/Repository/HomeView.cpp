#include "Lumvane/UI/Repository/HomeView.h"

namespace lumvane::app {

HomeView::HomeView(const ViewEnvironment&, QWidget* parent)
    : ScreenPlaceholder(QStringLiteral("Inicio"), QStringLiteral("house"), parent) {}

}  // namespace lumvane::app
