#include "Lumvane/UI/Code/CodeView.h"

namespace lumvane::app {

CodeView::CodeView(const ViewEnvironment&, QWidget* parent)
    : ScreenPlaceholder(QStringLiteral("Programar"), QStringLiteral("sparkles"), parent) {}

}  // namespace lumvane::app
