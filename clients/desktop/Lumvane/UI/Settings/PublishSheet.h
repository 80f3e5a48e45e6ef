// The sheet that publishes the open repository on GitHub (a placeholder for now: it says that
// publishing is not available yet and closes).
#pragma once

#include "Lumvane/UI/Shell/SheetFrame.h"
#include "Lumvane/UI/Shell/ViewEnvironment.h"

namespace lumvane::app {

class PublishSheet : public SheetFrame {
    Q_OBJECT

  public:
    // Closes itself with reject(); the main window turns that into the model's flag.
    explicit PublishSheet(const ViewEnvironment& environment, QWidget* parent = nullptr);
};

}  // namespace lumvane::app
