/*
 * Turns a chat's in-memory model into the JSON that describes it to a reader outside. The widest
 * view, snapshot_of, wraps state_json and adds the chat's items with their attachments, its
 * repository and its sequence number. state_json copies the pending prompt and question out of the
 * model, builds the main object inside one read callback, then attaches the two cards through
 * permission and question_json. Nothing here changes the model. Absent values are written as null
 * and empty lists as [], so the keys of an object stay the same whatever the chat is doing.
 */
#include "assistant/service/state.h"

#include <algorithm>
#include <vector>

#include "assistant/chat/git_commands.h"
#include "assistant/service/claude.h"
#include "assistant/service/mapping.h"
#include "base/scalars.h"
#include "base/text.h"

namespace lumvane::assistant::service {

using lumvane::assistant::chat::model::ChatModel;
using lumvane::assistant::chat::model::State;
namespace types = lumvane::assistant::chat::types;

namespace {

// Both branches are spelled as json because the conditional needs one common type. A missing
// string gives null, which a reader can tell from an empty one.
json optional_(const std::optional<std::string>& v) {
    return v ? json(*v) : json(nullptr);
}

json subagent(const types::SessionAgent& a) {
    // Both tables are indexed by the enum's numeric value with no range check, so their order must
    // match the enumerators. A new enumerator needs its word here too, or the index runs past the
    // end.
    static const char* const kStates[] = {"running", "done", "failed"};
    static const char* const kSteps[] = {"running", "ok", "failed"};
    // Made an array up front: a default json is null, so an agent without steps would otherwise
    // send null instead of [].
    json steps = json::array();
    for (const auto& p : a.steps)
        steps.push_back(json{{"name", p.name},
                             {"summary", p.summary},
                             {"state", kSteps[static_cast<int>(p.state)]}});
    return json{{"id", a.id},
                {"kind", a.kind},
                {"description", a.description},
                {"state", kStates[static_cast<int>(a.status)]},
                {"prompt", a.prompt},
                {"toolUses", a.tool_uses},
                {"tokens", a.tokens},
                {"durationMs", a.duration_ms},
                {"lastTool", optional_(a.last_tool)},
                {"summary", optional_(a.summary)},
                {"steps", std::move(steps)}};
}

// How many of a shell command's places its card names; it says how many
// more there are.
constexpr size_t kPlacesShown = 5;
// A word of unknown place is shown up to this many characters.
constexpr size_t kWordShown = 120;

// Copies at most the first kPlacesShown entries, in their order. With `words` set, each entry is
// also flattened to one line and shortened; without it, paths keep their full length.
json first_places(const std::vector<std::string>& places, bool words) {
    json shown = json::array();
    for (size_t i = 0; i < places.size() && i < kPlacesShown; ++i) {
        // Converted before anything else, since the JSON library's dump throws by default on a
        // string that is not valid UTF-8.
        std::string text = lumvane::base::lossy_utf8(places[i]);
        // A word shown on one line.
        if (words)
            std::replace_if(
                text.begin(), text.end(),
                [](char c) { return c == '\n' || c == '\t' || c == '\r'; }, ' ');
        if (words && lumvane::base::count_scalars(text) > kWordShown) {
            // Finds the byte offset just after the first kWordShown characters, so the cut never
            // splits a multi-byte one. A word of 121 two-byte letters has 242 bytes: the loop
            // stops at 240 and the ellipsis follows. The count checked above guarantees that the
            // loop has enough characters to step over.
            size_t at = 0;
            for (size_t n = 0; n < kWordShown; ++n) {
                size_t len;
                lumvane::base::scalars::scalar_at(text, at, len);
                at += len;
            }
            text = text.substr(0, at) + "…";
        }
        shown.push_back(std::move(text));
    }
    return shown;
}

json permission(const types::PermissionPrompt& p) {
    // Without a scope, "allowAlways" is null; otherwise it carries the scope's label.
    auto scope = p.allow_scope();
    const bool protected_place = p.reach == lumvane::assistant::chat::places::Reach::Protected;
    // git_writes parses the input, and runs only when neither of the two flags before it has
    // settled "gitWrite". "outsideMore" subtracts the smaller of the size and the limit, as plain
    // unsigned subtraction would wrap for short lists: 7 places give 2, 3 places give 0.
    return json{
        {"requestId", p.request_id},
        {"toolName", p.tool_name},
        {"summary", p.summary},
        {"inputJson", p.input_json},
        {"allowAlways", scope ? json(scope->label) : json(nullptr)},
        // A protected place is marked like a Git write, and says why.
        {"gitWrite", p.into_git_folder || protected_place || git_writes(p.tool_name, p.input_json)},
        {"protectedPlace", protected_place},
        {"gitRunsIn", optional_(p.git_elsewhere)},
        // Where a shell command's words lead out of the repository: the
        // first, the first few and how many more.
        {"outsidePath", p.leads_out.empty() ? json(nullptr)
                                            : json(lumvane::base::lossy_utf8(p.leads_out.front()))},
        {"outsidePaths", first_places(p.leads_out, false)},
        {"outsideMore", p.leads_out.size() - std::min(p.leads_out.size(), kPlacesShown)},
        // Its words whose place cannot be told.
        {"unknownPlaces", first_places(p.unknown_places, true)}};
}

// Keeps questions and their options in the model's order, with the request id beside them.
json question_json(const types::PendingQuestion& q) {
    json questions = json::array();
    for (const auto& a : q.questions) {
        json options = json::array();
        for (const auto& o : a.options)
            options.push_back(json{{"label", o.label}, {"description", o.description}});
        questions.push_back(json{{"question", a.question},
                                 {"header", a.header},
                                 {"multiSelect", a.multi_select},
                                 {"options", std::move(options)}});
    }
    return json{{"requestId", q.request_id}, {"questions", std::move(questions)}};
}

}  // namespace

// Answers false for any tool but Bash, and for input that is broken, is not an object or has no
// string "command". Only a readable command reaches the Git check.
bool git_writes(std::string_view tool_name, std::string_view input_json) {
    if (tool_name != "Bash") return false;
    // The last argument turns exceptions off: bad JSON comes back as a discarded value, tested
    // next.
    const json input = json::parse(input_json, nullptr, false);
    if (input.is_discarded() || !input.is_object()) return false;
    auto command = input.find("command");
    // The type test must come before get_ref, which throws when the value is not a string.
    if (command == input.end() || !command->is_string()) return false;
    return lumvane::assistant::chat::git_commands::writes(command->get_ref<const std::string&>());
}

json state_json(const ChatModel& model) {
    // Taken once and used twice, for the activity word and for the cards attached at the end, so
    // those two agree with each other.
    const std::optional<types::PermissionPrompt> prompt = model.pending_permission();
    const std::optional<types::PendingQuestion> question = model.pending_question();
    json j = model.read([&](const State& e) {
        // The first test that holds wins, so a pending permission hides a question, and either
        // hides a running reply. Running turns from "thinking" to "responding" once there is
        // streamed text. The "running" key below comes from is_working(), not from the field
        // tested here.
        std::string activity;
        if (prompt)
            activity = "waitingPermission";
        else if (question)
            activity = "waitingAnswer";
        else if (e.activity_hint == 0)
            activity = "compacting";
        else if (e.running && !e.streaming_text.empty())
            activity = "responding";
        else if (e.running)
            activity = "thinking";
        else
            activity = "idle";
        const std::optional<uint64_t> window = e.context_window();
        // Stays null unless both numbers are known and the window is at least 1, which rules out
        // dividing by zero. 50,000 tokens in a window of 200,000 give 0.25; 250,000 would give
        // 1.25 and are capped at 1.0.
        json fraction = nullptr;
        if (e.context_tokens && window && *window >= 1)
            fraction = std::min(
                1.0, static_cast<double>(*e.context_tokens) / static_cast<double>(*window));
        // Milliseconds since the clock's epoch, with the finer part cut off. No run, or a start
        // before the epoch, leaves null.
        json start = nullptr;
        if (e.run_started && e.run_started->time_since_epoch().count() >= 0)
            start = static_cast<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                             e.run_started->time_since_epoch())
                                             .count());
        json queued = json::array();
        for (const auto& m : e.queued) queued.push_back(m.prompt);
        json subagents = json::array();
        for (const auto& a : e.subagents) subagents.push_back(subagent(a));
        return json{{"sessionId", optional_(e.session_id)},
                    {"running", e.is_working()},
                    {"activity", activity},
                    {"streamingText", e.streaming_text},
                    {"error", optional_(e.error)},
                    {"notice", optional_(e.notice)},
                    {"model", optional_(e.model)},
                    {"effort", optional_(e.effort)},
                    {"permissionMode", optional_(e.mode)},
                    {"contextFraction", fraction},
                    {"contextTokens", e.context_tokens ? json(*e.context_tokens) : json(nullptr)},
                    {"contextWindow", window ? json(*window) : json(nullptr)},
                    {"streamedTokens", e.streamed_tokens},
                    {"promptSuggestion", optional_(e.prompt_suggestion)},
                    {"runStartedAtMs", start},
                    {"queued", std::move(queued)},
                    {"subagents", std::move(subagents)},
                    {"agent", optional_(e.agent)},
                    {"untrustedSettings", e.untrusted_settings}};
    });
    j["permission"] = prompt ? permission(*prompt) : json(nullptr);
    j["question"] = question ? question_json(*question) : json(nullptr);
    return j;
}

json snapshot_of(const std::string& chat_id, const Chat& chat) {
    json state = state_json(chat.model);
    // Fetched once before the loop; each item then picks its own attachments from this one result.
    const auto per_item = chat.model.attachments_by_item();
    json items = json::array();
    // `dates`, like `seq` below, is dereferenced unchecked, so a chat must have both set before it
    // gets here.
    for (const auto& item : mapping::items(chat.model, *chat.dates)) {
        json j = mapping::to_json(item);
        mapping::with_attachments(j, per_item);
        items.push_back(std::move(j));
    }
    return json{{"chatId", chat_id},
                {"repo", lumvane::base::lossy_utf8_path(chat.repo)},
                {"seq", chat.seq->load()},
                {"state", std::move(state)},
                {"items", std::move(items)}};
}

}  // namespace lumvane::assistant::service
