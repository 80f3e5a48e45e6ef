#pragma once
// Reading a chat's items.

#include <optional>
#include <string>
#include <vector>

#include "assistant/transcripts/item.h"

namespace lumvane::assistant::chat::reading {

// The text of the last assistant item, or nothing.
std::optional<std::string> last_assistant_text(
    const std::vector<lumvane::assistant::transcripts::item::ChatItem>& items);

}  // namespace lumvane::assistant::chat::reading
