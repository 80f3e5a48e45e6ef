#pragma once
// Reading a chat's items.

#include <optional>
#include <string>
#include <vector>

#include "assistant/transcripts/item.h"

namespace engine::chat::lectura {

// The text of the last assistant item, or nothing.
std::optional<std::string> last_assistant_text(const std::vector<cc_store::item::ChatItem>& items);

}  // namespace engine::chat::lectura
