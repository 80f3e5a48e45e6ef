#pragma once
// The chat state object (what the chat does right now) and the snapshot (the
// whole chat at one sequence number), built afresh on every call.

#include <string>
#include <string_view>

#include "assistant/chat/model.h"
#include "base/json.h"

namespace lumvane::assistant::service {

using lumvane::base::json;

struct Chat;

// Whether a pending shell command would write to the Git history.
bool git_writes(std::string_view tool_name, std::string_view input_json);

// The 20 keys of the chat's state; null where the chat holds nothing.
json state_json(const lumvane::assistant::chat::model::ChatModel& model);

// {"chatId", "repo", "seq", "state", "items"}.
json snapshot_of(const std::string& chat_id, const Chat& chat);

}  // namespace lumvane::assistant::service
