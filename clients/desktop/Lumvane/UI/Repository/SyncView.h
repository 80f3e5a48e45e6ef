// The remote sync screen (a placeholder for now).
#pragma once

#include "Lumvane/UI/Shell/ScreenPlaceholder.h"
#include "Lumvane/UI/Shell/ViewEnvironment.h"

namespace lumvane::app {

class SyncView : public ScreenPlaceholder {
    Q_OBJECT

  public:
    explicit SyncView(const ViewEnvironment& environment, QWidget* parent = nullptr);
};

}  // namespace lumvane::app
