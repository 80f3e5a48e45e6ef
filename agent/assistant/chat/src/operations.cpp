// The small operations of a chat: stopping, notices, prompt suggestions, the
// end of its own processes, prompts with attachments, permission modes and
// answers to the assistant's questions.

#include <unicode/uchar.h>

#include <algorithm>
#include <iterator>

#include "assistant/chat/model.h"
#include "assistant/cli/json.h"
#include "base/text.h"

namespace lumvane::assistant::chat::model {

namespace fs = std::filesystem;

namespace {

// Written by full_prompt() and searched for by attachment_paths(), so prompts built with another
// wording would no longer be split.
constexpr std::string_view kAttachmentsMark = "\n\nArchivos adjuntos:\n";

// White space (but not U+0085) or a byte-order mark.
bool trimmable(char32_t c) {
    // U+FEFF is added because ICU doesn't class it as white space; U+0085 is excluded because ICU
    // does.
    return c == 0xFEFF || (c != 0x85 && u_isUWhiteSpace(static_cast<UChar32>(c)));
}

// Tells a path from ordinary text by its start alone and doesn't look at the disk. A drive needs a
// letter, a colon and a backslash, so "C:\" passes and "C:x" doesn't.
bool is_absolute(std::string_view line) {
    if (line.starts_with('/')) return true;
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    return line.size() >= 3 && letter(line[0]) && line[1] == ':' && line[2] == '\\';
}

}  // namespace

// Pending prompts and questions are discarded first, so needs_answer() is false at once. With no
// runner only the request to stop is recorded. A persistent runner gets an interrupt message
// instead of being stopped, which leaves it available.
void ChatModel::stop() const {
    with([](State& e) {
        e.permission_prompts.clear();
        e.pending_question.reset();
        e.stop_requested = true;
        if (!e.runner) return;
        if (e.runner->is_persistent())
            e.runner->control_request("interrupt", json{{"subtype", "interrupt"}});
        else
            e.runner->stop();
    });
}

// Ends whatever the chat has started, where stop() only ends the turn. The leftovers come last and
// outside this block, because end_leftovers() enters the state by itself.
void ChatModel::terminate() const {
    with([](State& e) {
        e.permission_prompts.clear();
        e.pending_question.reset();
        if (e.runner) e.runner->stop();
        // A program the turn left running, waiting for a suggestion or for
        // background work, stops too.
        if (e.kept_run) e.kept_run->first.stop();
        if (e.suggestion_runner) e.suggestion_runner->stop();
    });
    end_leftovers();
}

void ChatModel::end_leftovers() const {
    // Runs under way keep the ended one, so what they leave ends at once; a
    // chat opened again later starts with a fresh one.
    std::shared_ptr<lumvane::base::Leftovers> ended = with([](State& e) {
        // Swapping in a fresh object inside with() means a run started from now on can't pick up
        // the one about to be ended.
        return std::exchange(e.leftovers, std::make_shared<lumvane::base::Leftovers>());
    });
    // Called on the local pointer after the state is released, so ending the processes doesn't
    // hold up other users of the chat.
    ended->end();
}

void ChatModel::show_switch_notice(std::string text) const {
    with([&](State& e) { e.show_switch_notice(std::move(text)); });
}

void ChatModel::receive_prompt_suggestion(const std::string& text, const std::string& turn) const {
    with([&](State& e) {
        // Three cases are ignored: no turn awaits a suggestion, the suggestion is for another
        // turn, or a new turn is already running.
        if (!e.suggestion_turn || *e.suggestion_turn != turn || e.running) return;
        e.prompt_suggestion = text;
        e.suggestion_runner.reset();
    });
}

// Records the end time under the session, if there is one, and asks for a reread when the last
// process is gone. The test uses the count from before the decrement: 3 queues nothing, 1 does,
// and so does an unexpected exit at 0.
void ChatModel::own_process_exited() const {
    with([](State& e) {
        size_t before = e.own_processes;
        if (e.own_processes > 0) e.own_processes -= 1;
        if (e.session_id)
            e.dependencies->own_run_ends.set(*e.session_id, std::chrono::system_clock::now());
        if (before <= 1) e.enqueue(Reread{});
    });
}

// Joins text and paths so that attachment_paths() can split them again. For "Hi" with /a and /b,
// the mark starts at position 2 and "/a", newline, "/b" follow it, without a final newline.
std::string ChatModel::full_prompt(std::string_view text, const std::vector<fs::path>& paths) {
    std::string prompt(text);
    if (paths.empty()) return prompt;
    prompt += kAttachmentsMark;
    for (size_t i = 0; i < paths.size(); ++i) {
        if (i > 0) prompt += '\n';
        // Bytes that are not valid UTF-8 can't be kept in the prompt, so such a path may not read
        // back as the same file name.
        prompt += lumvane::base::lossy_utf8_path(paths[i]);
    }
    return prompt;
}

// Gives nothing, rather than an empty list, when the prompt has no mark or when what follows is
// not purely absolute paths. Text typed after the list therefore makes the whole prompt count as
// having no attachments.
std::optional<std::vector<std::string>> ChatModel::attachment_paths(std::string_view prompt) {
    // The last mark is the one that counts, since the user's own text may contain an earlier copy.
    size_t mark = prompt.rfind(kAttachmentsMark);
    if (mark == std::string_view::npos) return std::nullopt;
    std::string_view rest = prompt.substr(mark + kAttachmentsMark.size());
    std::vector<std::string> paths;
    for (size_t pos = 0;;) {
        size_t end = rest.find('\n', pos);
        // When no newline is left, `end - pos` exceeds what remains and substr() shortens it to
        // the end of the text.
        std::string_view line = lumvane::base::trim_if(rest.substr(pos, end - pos), trimmable);
        if (line.empty() || !is_absolute(line)) return std::nullopt;
        paths.emplace_back(line);
        if (end == std::string_view::npos) break;
        pos = end + 1;
    }
    return paths;
}

std::string ChatModel::cli_mode(const std::optional<std::string>& mode) {
    if (!mode) return "auto";
    if (*mode == "default") return "manual";
    return *mode;
}

// Works from a list of accepted names, compared exactly. "plan" is returned unchanged, while
// "bypassPermissions" or a name not listed becomes "manual". A new mode has to be added here, or
// it will be replaced wherever bypass is refused.
std::string ChatModel::without_bypass(std::string mode) {
    static constexpr std::string_view kKnown[] = {"manual", "default", "acceptEdits", "plan",
                                                  "auto"};
    if (std::find(std::begin(kKnown), std::end(kKnown), mode) != std::end(kKnown)) return mode;
    return cli_mode("default");
}

std::string ChatModel::turn_mode(const std::optional<std::string>& turn_mode,
                                 const std::optional<std::string>& chat_mode,
                                 const std::optional<std::string>& fallback, bool refuse_bypass) {
    // Takes the first mode present, in the order turn, chat, fallback. With only a fallback of
    // "default" the result is "manual"; with no mode at all it is "auto".
    std::string mode = turn_mode ? *turn_mode : chat_mode ? *chat_mode : cli_mode(fallback);
    if (refuse_bypass) return without_bypass(std::move(mode));
    return mode;
}

bool ChatModel::needs_answer() const {
    return read([](const State& e) {
        return e.pending_question.has_value() || !e.permission_prompts.empty();
    });
}

// Returns the front of the queue without removing it, so asking again gives the same prompt.
std::optional<types::PermissionPrompt> ChatModel::pending_permission() const {
    return read([](const State& e) -> std::optional<types::PermissionPrompt> {
        if (e.permission_prompts.empty()) return std::nullopt;
        return e.permission_prompts.front();
    });
}

std::optional<types::PendingQuestion> ChatModel::pending_question() const {
    return read([](const State& e) { return e.pending_question; });
}

namespace {

std::vector<std::string> texts_of(const types::PendingQuestion& q) {
    std::vector<std::string> texts;
    for (const auto& question : q.questions) texts.push_back(question.question);
    return texts;
}

}  // namespace

// Sends the user's answers to the waiting program and records the exchange in the chat. The check
// and the removal of the question happen in one with() call, so a repeated answer finds nothing
// pending and returns false.
bool ChatModel::answer_questions(const std::string& request_id,
                                 const std::map<std::string, std::string>& answers) const {
    return with([&](State& e) {
        if (!e.runner || !e.pending_question || e.pending_question->request_id != request_id)
            return false;
        types::PendingQuestion q = std::move(*e.pending_question);
        // Needed after the move, because a moved-from optional still holds a value and the
        // question would keep showing as pending.
        e.pending_question.reset();
        // The program gets its own input back with "answers" added or overwritten. Unparsable
        // input, or JSON that is not an object, starts from {} instead of throwing.
        json input = json::parse(q.input_json, nullptr, false);
        if (input.is_discarded() || !input.is_object()) input = json::object();
        json given = json::object();
        for (const auto& [question, answer] : answers) given[question] = answer;
        input["answers"] = std::move(given);
        e.runner->respond(q.request_id, true,
                          lumvane::assistant::cli::json::as_escaped_text(input));
        e.items.push_back(lumvane::assistant::transcripts::item::Question{
            q.item_id.value_or(new_id()), texts_of(q), answers});
        return true;
    });
}

// Follows the same rules as answer_questions() but denies the request, returning the original
// input as it came.
bool ChatModel::skip_questions(const std::string& request_id) const {
    return with([&](State& e) {
        if (!e.runner || !e.pending_question || e.pending_question->request_id != request_id)
            return false;
        types::PendingQuestion q = std::move(*e.pending_question);
        e.pending_question.reset();
        e.runner->respond(q.request_id, false, q.input_json,
                          std::string("El usuario prefirió no responder"));
        // The null answers distinguish a skipped question from one that was answered.
        e.items.push_back(lumvane::assistant::transcripts::item::Question{
            q.item_id.value_or(new_id()), texts_of(q), std::nullopt});
        return true;
    });
}

}  // namespace lumvane::assistant::chat::model
