#pragma once
// The chat state object (what the chat does right now) and the snapshot (the
// whole chat at one sequence number), built afresh on every call.

#include <string>
#include <string_view>

#include "base/json.h"
#include "assistant/chat/modelo.h"

namespace lumvane_claude::motor {

using lumvane::base::json;

struct Chat;

// Whether a pending shell command would write to the Git history.
bool git_escribe(std::string_view tool_name, std::string_view input_json);

// The 20 keys of the chat's state; null where the chat holds nothing.
json estado(const engine::chat::modelo::ChatModel& model);

// {"chatId", "repo", "seq", "state", "items"}.
json foto(const std::string& chat_id, const Chat& chat);

}  // namespace lumvane_claude::motor
