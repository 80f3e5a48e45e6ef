// How the coding screen shares its width between the chat list, the chat and the changes.
#pragma once

namespace lumvane::app {

struct ColumnWidths {
    int chatList = 0;
    int changes = 0;

    bool operator==(const ColumnWidths&) const = default;
};

// The side columns for the width inside the screen's margins; the chat takes what is left.
ColumnWidths columnWidths(double width);

}  // namespace lumvane::app
