#include "Lumvane/UI/Repository/SyncView.h"

namespace lumvane::app {

SyncView::SyncView(const ViewEnvironment&, QWidget* parent)
    : ScreenPlaceholder(QStringLiteral("Remotos"), QStringLiteral("cloud"), parent) {}

}  // namespace lumvane::app
