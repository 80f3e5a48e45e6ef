#include "Lumvane/UI/Repository/ChangesView.h"

namespace lumvane::app {

ChangesView::ChangesView(const ViewEnvironment&, QWidget* parent)
    : ScreenPlaceholder(QStringLiteral("Cambios"), QStringLiteral("doc.text"), parent) {}

}  // namespace lumvane::app
