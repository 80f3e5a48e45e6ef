#include "Lumvane/UI/Code/ShownAtOnce.h"

#include <QLayout>
#include <QWidget>

namespace lumvane::app {

void showAtOnce(QWidget* widget) {
    QWidget* parent = widget ? widget->parentWidget() : nullptr;
    if (!parent || !parent->isVisible()) return;
    widget->show();
    // From the parent out to the window: each outer layout places the inner ones again at
    // their final size.
    for (QWidget* level = parent; level; level = level->parentWidget()) {
        if (QLayout* layout = level->layout()) layout->activate();
        if (level->isWindow()) break;
    }
}

}  // namespace lumvane::app
