#include "Lumvane/UI/Shell/ScreenPlaceholder.h"

namespace lumvane::app {

ScreenPlaceholder::ScreenPlaceholder(const QString& name, const QString& symbol, QWidget* parent)
    : EmptyState(name, symbol, QStringLiteral("Esta pantalla aún no está disponible."), parent) {
    setObjectName(QStringLiteral("screenPlaceholder"));
}

}  // namespace lumvane::app
