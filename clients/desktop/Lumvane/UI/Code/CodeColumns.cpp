/*
 * Gives each side column a bounded share of the width: 1200 gives 216 for chats and 312 for
 * changes.
 */
#include "Lumvane/UI/Code/CodeColumns.h"

#include <algorithm>
#include <cmath>

namespace lumvane::app {

ColumnWidths columnWidths(double width) {
    const double chatList = std::min(std::max(0.18 * width, 170.0), 250.0);
    const double changes = std::min(std::max(0.26 * width, 250.0), 400.0);
    return {static_cast<int>(std::lround(chatList)), static_cast<int>(std::lround(changes))};
}

}  // namespace lumvane::app
