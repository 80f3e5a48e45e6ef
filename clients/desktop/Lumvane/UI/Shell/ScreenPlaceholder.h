// A screen that is not built yet: its name and a sentence saying so, nothing more.
#pragma once

#include "Lumvane/UI/Look/EmptyState.h"

namespace lumvane::app {

class ScreenPlaceholder : public EmptyState {
    Q_OBJECT

  public:
    ScreenPlaceholder(const QString& name, const QString& symbol, QWidget* parent);
};

}  // namespace lumvane::app
