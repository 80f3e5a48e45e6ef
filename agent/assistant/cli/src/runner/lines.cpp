/*
 * Builds the JSON lines sent to the program: user messages, control requests, permission answers
 * and the records of the gate. The functions keep no state; line gives them their common form. The
 * gate's records work as a set with Output::gate_line: gate_registration goes out first, and each
 * later hook call gets gate_answer or gate_error under the request id it came with.
 */
#include "assistant/cli/runner/lines.h"

#include "base/uuid.h"

namespace lumvane::assistant::cli::runner::lines {

namespace {
// The added line feed ends the record; those inside strings are escaped by JSON.
std::string line(const Json& value) {
    return lumvane::base::dump_compact(value) + "\n";
}
}  // namespace

std::string user_message(std::string_view text) {
    return line(
        {{"message", {{"content", std::string(text)}, {"role", "user"}}}, {"type", "user"}});
}

// Wraps a body such as interrupt() with a unique id. The kind serves only to make the id readable.
std::string request_(std::string_view kind, Json request_) {
    std::string id = "lumvane-" + std::string(kind) + "-" + lumvane::base::new_uuid_v4();
    return line({{"request", std::move(request_)},
                 {"request_id", std::move(id)},
                 {"type", "control_request"}});
}

Json interrupt() {
    return {{"subtype", "interrupt"}};
}

// A missing model leaves out the key, so {"subtype":"set_model"} goes alone.
Json set_model(const std::optional<std::string>& model) {
    Json p = {{"subtype", "set_model"}};
    if (model) p["model"] = *model;
    return p;
}

Json set_permission_mode(std::string_view mode) {
    return {{"mode", std::string(mode)}, {"subtype", "set_permission_mode"}};
}

// Uses one constant id for switching on and off, so an answer can be recognised without
// remembering an id.
std::string remote_control(bool active, const std::optional<std::string>& name) {
    Json p = {{"enabled", active}, {"subtype", "remote_control"}};
    if (name && !name->empty()) p["name"] = *name;
    return line({{"request", std::move(p)},
                 {"request_id", std::string(kRemoteControlId)},
                 {"type", "control_request"}});
}

std::string answer(std::string_view request_id, bool allow, std::string_view json_input,
                   const std::optional<std::string>& message) {
    Json decision;
    if (allow) {
        // The false turns parse exceptions off: broken input gives a discarded value, replaced by
        // {}. Valid JSON goes through as updatedInput.
        Json input = Json::parse(json_input, nullptr, false);
        if (input.is_discarded()) input = Json::object();
        decision = {{"behavior", "allow"}, {"updatedInput", std::move(input)}};
    } else {
        decision = {{"behavior", "deny"},
                    {"message", message ? *message : std::string(kDefaultRefusal)}};
    }
    // The outer "success" says the request was answered; allow or deny stands in the inner
    // response.
    return line({{"response",
                  {{"request_id", std::string(request_id)},
                   {"response", std::move(decision)},
                   {"subtype", "success"}}},
                 {"type", "control_response"}});
}

// kGateId is both the request id and the callback id. Output::gate_line uses it to recognise the
// reply to this registration and the later hook calls, so both must stay equal to what it
// compares.
std::string gate_registration() {
    // No matcher: every tool's calls come, so that none is missed.
    Json hook = {{"hookCallbackIds", Json::array({std::string(kGateId)})},
                 {"onFailure", "block"},
                 {"timeout", 600}};
    return line(
        {{"request",
          {{"hooks", {{"PreToolUse", Json::array({std::move(hook)})}}}, {"subtype", "initialize"}}},
         {"request_id", std::string(kGateId)},
         {"type", "control_request"}});
}

// Without ask the response is an empty object, which carries no decision of the gate's own. Only
// with ask does it name a permission decision.
std::string gate_answer(std::string_view request_id, bool ask) {
    Json output = Json::object();
    if (ask) {
        output["hookSpecificOutput"] = {
            {"hookEventName", "PreToolUse"},
            {"permissionDecision", "ask"},
            {"permissionDecisionReason",
             "Lumvane pregunta: puede leer o escribir fuera del repositorio."}};
    }
    return line({{"response",
                  {{"request_id", std::string(request_id)},
                   {"response", std::move(output)},
                   {"subtype", "success"}}},
                 {"type", "control_response"}});
}

// For a call that could not be judged. There is no decision in it; the registration's onFailure
// "block" governs what follows.
std::string gate_error(std::string_view request_id) {
    return line({{"response",
                  {{"error", "Lumvane no pudo revisar esta llamada."},
                   {"request_id", std::string(request_id)},
                   {"subtype", "error"}}},
                 {"type", "control_response"}});
}

}  // namespace lumvane::assistant::cli::runner::lines
