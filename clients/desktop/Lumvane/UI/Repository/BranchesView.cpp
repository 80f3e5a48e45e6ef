#include "Lumvane/UI/Repository/BranchesView.h"

namespace lumvane::app {

BranchesView::BranchesView(const ViewEnvironment&, QWidget* parent)
    : ScreenPlaceholder(QStringLiteral("Ramas"), QStringLiteral("arrow.triangle.branch"), parent) {}

}  // namespace lumvane::app
