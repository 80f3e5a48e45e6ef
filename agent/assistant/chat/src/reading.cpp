/*
 * Walks a chat's items from the last to the first and gives the text of the first assistant item
 * met.
 */
#include "assistant/chat/reading.h"

namespace lumvane::assistant::chat::reading {

std::optional<std::string> last_assistant_text(
    const std::vector<lumvane::assistant::transcripts::item::ChatItem>& items) {
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        if (const auto* a =
                std::get_if<lumvane::assistant::transcripts::item::Assistant>(&it->variant()))
            return a->text;
    // Reached when no item is the assistant's, or the list is empty.
    return std::nullopt;
}

}  // namespace lumvane::assistant::chat::reading
