#include "Lumvane/UI/Repository/HistoryView.h"

namespace lumvane::app {

HistoryView::HistoryView(const ViewEnvironment&, QWidget* parent)
    : ScreenPlaceholder(QStringLiteral("Historial"), QStringLiteral("clock.arrow.circlepath"),
                        parent) {}

}  // namespace lumvane::app
