// The home dashboard of the open repository (a placeholder for now).
#pragma once

#include "Lumvane/UI/Shell/ScreenPlaceholder.h"
#include "Lumvane/UI/Shell/ViewEnvironment.h"

namespace lumvane::app {

class HomeView : public ScreenPlaceholder {
    Q_OBJECT

  public:
    explicit HomeView(const ViewEnvironment& environment, QWidget* parent = nullptr);
};

}  // namespace lumvane::app
