// The app's icon, drawn from the SVG in the app's resources: the window icon of every window
// and the picture of the "Acerca de" pane.
#pragma once

#include <QIcon>

namespace lumvane::app {

QIcon appIcon();

}  // namespace lumvane::app
