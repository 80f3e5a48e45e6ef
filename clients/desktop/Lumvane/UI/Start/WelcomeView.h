// The start screen while no repository is open (a placeholder for now).
#pragma once

#include "Lumvane/UI/Shell/ScreenPlaceholder.h"
#include "Lumvane/UI/Shell/ViewEnvironment.h"

namespace lumvane::app {

class WelcomeView : public ScreenPlaceholder {
    Q_OBJECT

  public:
    explicit WelcomeView(const ViewEnvironment& environment, QWidget* parent = nullptr);
};

}  // namespace lumvane::app
