// The conflicts screen (a placeholder for now).
#pragma once

#include "Lumvane/UI/Shell/ScreenPlaceholder.h"
#include "Lumvane/UI/Shell/ViewEnvironment.h"

namespace lumvane::app {

class ConflictsView : public ScreenPlaceholder {
    Q_OBJECT

  public:
    explicit ConflictsView(const ViewEnvironment& environment, QWidget* parent = nullptr);
};

}  // namespace lumvane::app
