// The coding-assistant screen (a placeholder for now).
#pragma once

#include "Lumvane/UI/Shell/ScreenPlaceholder.h"
#include "Lumvane/UI/Shell/ViewEnvironment.h"

namespace lumvane::app {

class CodeView : public ScreenPlaceholder {
    Q_OBJECT

  public:
    explicit CodeView(const ViewEnvironment& environment, QWidget* parent = nullptr);
};

}  // namespace lumvane::app
