/*
 * Builds a fresh QIcon from one resource path at each call.
 */
#include "Lumvane/UI/Parts/AppIcon.h"

namespace lumvane::app {

QIcon appIcon() {
    return QIcon(QStringLiteral(":/lumvane/app/lumvane.svg"));
}

}  // namespace lumvane::app
