// The open repository's changes beside the chat: the file list, the selected file's diff and
// the bar that commits, pulls, pushes or publishes.
#pragma once

#include <QWidget>

#include "Lumvane/UI/Shell/ViewEnvironment.h"

namespace lumvane::app {

class CodeChangesColumn : public QWidget {
    Q_OBJECT

  public:
    explicit CodeChangesColumn(const ViewEnvironment& environment, QWidget* parent = nullptr);
};

}  // namespace lumvane::app
