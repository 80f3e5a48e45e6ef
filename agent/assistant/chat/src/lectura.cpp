/*
 * Finds the newest assistant message by walking the items backwards; an empty text still counts,
 * and nullopt means none.
 */
#include "assistant/chat/lectura.h"

namespace engine::chat::lectura {

std::optional<std::string> last_assistant_text(const std::vector<cc_store::item::ChatItem>& items) {
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        if (const auto* a = std::get_if<cc_store::item::Assistant>(&it->variant())) return a->text;
    return std::nullopt;
}

}  // namespace engine::chat::lectura
