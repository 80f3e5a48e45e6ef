// Showing a control that was just added to the layout of a shown window, complete.
#pragma once

class QWidget;

namespace lumvane::app {

// Shows `widget`, just added to its parent's layout, and lays it and the layouts above it out
// now, when its parent is on screen. Qt would do both only once the event loop runs again, and
// whatever looks at the new control before that (an accessibility client, a click that follows
// the change) would find it hidden, at the top left corner, with its buttons on one another.
void showAtOnce(QWidget* widget);

}  // namespace lumvane::app
