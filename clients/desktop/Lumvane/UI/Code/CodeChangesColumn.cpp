#include "Lumvane/UI/Code/CodeChangesColumn.h"

namespace lumvane::app {

CodeChangesColumn::CodeChangesColumn(const ViewEnvironment&, QWidget* parent) : QWidget(parent) {}

}  // namespace lumvane::app
