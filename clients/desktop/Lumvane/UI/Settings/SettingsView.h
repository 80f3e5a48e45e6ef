// The settings screen, shown with or without a repository (a placeholder for now).
#pragma once

#include "Lumvane/UI/Shell/ScreenPlaceholder.h"
#include "Lumvane/UI/Shell/ViewEnvironment.h"

namespace lumvane::app {

class SettingsView : public ScreenPlaceholder {
    Q_OBJECT

  public:
    explicit SettingsView(const ViewEnvironment& environment, QWidget* parent = nullptr);
};

}  // namespace lumvane::app
