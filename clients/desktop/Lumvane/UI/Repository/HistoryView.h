// The history screen (a placeholder for now).
#pragma once

#include "Lumvane/UI/Shell/ScreenPlaceholder.h"
#include "Lumvane/UI/Shell/ViewEnvironment.h"

namespace lumvane::app {

class HistoryView : public ScreenPlaceholder {
    Q_OBJECT

  public:
    explicit HistoryView(const ViewEnvironment& environment, QWidget* parent = nullptr);
};

}  // namespace lumvane::app
