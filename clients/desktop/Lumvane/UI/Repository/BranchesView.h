// The branches screen (a placeholder for now).
#pragma once

#include "Lumvane/UI/Shell/ScreenPlaceholder.h"
#include "Lumvane/UI/Shell/ViewEnvironment.h"

namespace lumvane::app {

class BranchesView : public ScreenPlaceholder {
    Q_OBJECT

  public:
    explicit BranchesView(const ViewEnvironment& environment, QWidget* parent = nullptr);
};

}  // namespace lumvane::app
