#include "Lumvane/UI/Repository/ConflictsView.h"

namespace lumvane::app {

ConflictsView::ConflictsView(const ViewEnvironment&, QWidget* parent)
    : ScreenPlaceholder(QStringLiteral("Conflictos"), QStringLiteral("exclamationmark.triangle"),
                        parent) {}

}  // namespace lumvane::app
