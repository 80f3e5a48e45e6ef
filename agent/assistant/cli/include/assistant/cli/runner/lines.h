#pragma once
// The stream-json lines written to the program: one compact JSON object
// (keys in ascending byte order) and a line feed each.

#include <optional>
#include <string>
#include <string_view>

#include "assistant/cli/json.h"

namespace lumvane::assistant::cli::runner::lines {

// The fixed id of the remote-control request, so its answer is recognised.
inline constexpr std::string_view kRemoteControlId = "lumvane-remote-control";

// {"message":{"content":texto,"role":"user"},"type":"user"}
std::string user_message(std::string_view text);

// A control request with the id "lumvane-<tipo>-<UPPER-CASE UUID>".
std::string request_(std::string_view kind, Json request_);

// The request objects of the engine's control requests.
Json interrupt();
Json set_model(const std::optional<std::string>& model);
Json set_permission_mode(std::string_view mode);

// The remote-control request (its id is fixed); "name" only when not empty.
std::string remote_control(bool active, const std::optional<std::string>& name);

// The answer to one of the program's requests: allow with `json_input`
// parsed ({} when it does not parse), or deny with `message` (a fixed
// Spanish text by default).
std::string answer(std::string_view request_id, bool allow, std::string_view json_input,
                   const std::optional<std::string>& message);

inline constexpr std::string_view kDefaultRefusal = "El usuario lo rechazó en Lumvane";

// The engine's gate: the fixed id of its registration and of its hook.
inline constexpr std::string_view kGateId = "lumvane-gate";

// The registration of the gate: a PreToolUse hook for every tool, answered
// by the engine, whose failure (an error, no answer in time) refuses the
// call.
std::string gate_registration();

// The gate's answer to one hook call: ask the user about it, or leave it to
// the program's own handling.
std::string gate_answer(std::string_view request_id, bool ask);

// The answer to a hook call the engine cannot take: an error, which refuses
// the call.
std::string gate_error(std::string_view request_id);

}  // namespace lumvane::assistant::cli::runner::lines
