/*
 * Turns transcript records, one JSON object per line, into chat items. load_latest reads the file
 * from its end in batches, map_lines parses the lines of a batch and map_objects builds the items.
 * map_objects makes two passes, first storing tool results by call id in results_, then pairing
 * them with the tool calls. results_ lasts across batches because a result stands after its call,
 * so a backward read can meet it in an earlier batch than the call. The small field readers give
 * an empty result for missing or mistyped fields.
 */
#include "assistant/transcripts/reader.h"

#include <cmath>
#include <limits>

#include "assistant/cli/diff.h"
#include "assistant/cli/event.h"
#include "assistant/cli/helpers.h"
#include "assistant/cli/json.h"
#include "assistant/cli/runner/lines.h"
#include "assistant/transcripts/index.h"
#include "base/text.h"
#include "base/uuid.h"
#include "file.h"

namespace lumvane::assistant::transcripts::reader {

namespace cj = lumvane::assistant::cli::json;
using namespace lumvane::assistant::transcripts::item;
using lumvane::base::trim;

namespace {

bool is_read_kind(std::string_view type) {
    return type == "user" || type == "assistant" || type == "system" || type == "attachment";
}

// The text to remove must not be empty: an empty needle is found at the same place again and the
// loop would not end.
std::string remove_all(std::string text, std::string_view what) {
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at))
        text.erase(at, what.size());
    return text;
}

// A local command's output without its stdout and stderr tags.
std::string cleaned_command_output(std::string_view content) {
    std::string text(content);
    for (std::string_view tag : {"local-command-stdout", "local-command-stderr"}) {
        text = remove_all(std::move(text), "<" + std::string(tag) + ">");
        text = remove_all(std::move(text), "</" + std::string(tag) + ">");
    }
    return std::string(trim(text));
}

// The command of the nearest earlier user record that is not meta, from its
// command-name and command-args tags.
std::optional<std::string> command_of(const std::vector<const json*>& records, size_t i) {
    for (size_t k = i; k-- > 0;) {
        const json& r = *records[k];
        if (text(r, "type") != "user" || cj::is_true(r, "isMeta")) continue;
        auto text = index::user_text(r);
        // The nearest non-meta user record decides. If it has no text or no command name the
        // search stops, so the output is not pinned on an older command.
        if (!text) return std::nullopt;
        auto name = tag_content(*text, "command-name");
        if (!name) return std::nullopt;
        auto args = tag_content(*text, "command-args");
        if (args && !args->empty()) *name += " " + *args;
        return name;
    }
    return std::nullopt;
}

std::string api_error_text(const json& r) {
    std::string text = "Error de la API";
    const json* error = cj::object(r, "error");
    if (auto formatted = error ? cj::text(*error, "formatted") : std::nullopt)
        text += ": " + std::string(*formatted);
    // With formatted "Overloaded" and maxRetries 10 the text is "Error de la API: Overloaded tras
    // 10 reintentos."; without a positive maxRetries the count is left out.
    int64_t max = integer(r, "maxRetries").value_or(0);
    if (max >= 1) text += " tras " + std::to_string(max) + " reintentos";
    return text + ".";
}

std::optional<std::string> queued_prompt(const json& attachment) {
    const json* prompt = cj::member(attachment, "prompt");
    if (!prompt) return std::nullopt;
    if (prompt->is_string()) return std::string(trim(prompt->get_ref<const std::string&>()));
    if (!prompt->is_array()) return std::nullopt;
    auto joined = cj::block_texts(cj::list(attachment, "prompt"));
    return std::string(trim(joined.value_or("")));
}

// A refusal: the program's own, which names a permission or an approval, or
// the user's from a prompt, which carries this engine's refusal text.
bool refused(std::string_view text) {
    if (lumvane::base::trim(text) == lumvane::assistant::cli::runner::lines::kDefaultRefusal)
        return true;
    // These words may stand anywhere and in any case. Such a loose match could also hit ordinary
    // output, so map_objects asks only about results marked as errors.
    std::string lower = lumvane::base::to_lower(text);
    return lower.find("approval") != std::string::npos ||
           lower.find("permission") != std::string::npos;
}

}  // namespace

// The span is a view, so the record must outlive it and stay unchanged.
std::span<const json> blocks(const json& record) {
    const json* message = cj::object(record, "message");
    if (!message) return {};
    return cj::list(*message, "content");
}

std::optional<std::string_view> text(const json& record, std::string_view key) {
    return cj::text(record, key);
}

std::optional<int64_t> integer(const json& record, std::string_view key) {
    const json* v = cj::member(record, key);
    if (!v) return std::nullopt;
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    // Tested first because is_number_integer is also true for unsigned values. Those above the
    // int64 maximum are held at it.
    if (v->is_number_unsigned()) {
        uint64_t u = v->get<uint64_t>();
        return u > static_cast<uint64_t>(kMax) ? kMax : static_cast<int64_t>(u);
    }
    if (v->is_number_integer()) return v->get<int64_t>();
    if (v->is_number_float()) {
        double d = v->get<double>();
        // A float counts only when whole: 5000.0 gives 5000, while 1.5 gives nullopt.
        if (!std::isfinite(d) || std::trunc(d) != d) return std::nullopt;
        // The literal is 2^63. The int64 maximum, 2^63 - 1, has no exact double, so the upper test
        // uses >=; -2^63 is exact and fits, so the lower one uses <. Casting a value out of range
        // would be undefined.
        if (d >= 9223372036854775808.0) return kMax;
        if (d < -9223372036854775808.0) return kMin;
        return static_cast<int64_t>(d);
    }
    return std::nullopt;
}

std::optional<UtcTime> date(std::string_view text) {
    return lumvane::base::parse_rfc3339(text);
}

// nullopt means the tag is absent or not closed; a pair with only white space between gives "".
// The opening tag must match exactly, so one with attributes is not found.
std::optional<std::string> tag_content(std::string_view text, std::string_view tag) {
    const std::string open = "<" + std::string(tag) + ">";
    const std::string close = "</" + std::string(tag) + ">";
    size_t start = text.find(open);
    if (start == std::string_view::npos) return std::nullopt;
    start += open.size();
    size_t end = text.find(close, start);
    if (end == std::string_view::npos) return std::nullopt;
    return std::string(trim(text.substr(start, end - start)));
}

std::string new_uuid() {
    return lumvane::base::new_uuid_v4();
}

// Picks pairs written as "question"="answer" out of free text. A repeated question keeps its last
// answer.
std::map<std::string, std::string> answers_of(std::string_view text) {
    std::map<std::string, std::string> answers;
    size_t pos = 0;
    while (true) {
        size_t open = text.find('"', pos);
        if (open == std::string_view::npos) break;
        size_t close = text.find('"', open + 1);
        if (close == std::string_view::npos) break;
        std::string_view question = text.substr(open + 1, close - open - 1);
        if (!question.empty() && text.substr(close + 1, 2) == "=\"") {
            size_t value_start = close + 3;
            size_t value_end = text.find('"', value_start);
            if (value_end != std::string_view::npos) {
                answers[std::string(question)] =
                    std::string(text.substr(value_start, value_end - value_start));
                pos = value_end + 1;
                continue;
            }
        }
        // Moves on by one quote only, so the closing quote is tried next as an opening one. In
        // said "hi" "A"="b" the scan fails at both quotes of hi, then starts at the quote before A
        // and stores b under A.
        pos = open + 1;
    }
    return answers;
}

std::vector<ChatItem> TranscriptReader::map_lines(std::span<const std::string_view> lines) {
    std::vector<json> records;
    records.reserve(lines.size());
    for (std::string_view line : lines) {
        // The kind is read from the raw line first, so unwanted records skip the JSON parse. A
        // line whose kind cannot be told this way is still parsed and left to map_objects.
        if (auto type = file::initial_kind(line); type && !is_read_kind(*type)) continue;
        if (auto record = file::object(line)) records.push_back(std::move(*record));
    }
    return map_objects(records);
}

std::vector<ChatItem> TranscriptReader::map_objects(std::span<const json> all) {
    std::vector<const json*> kept;
    kept.reserve(all.size());
    for (const json& r : all)
        if (!cj::is_true(r, "isSidechain")) kept.push_back(&r);

    // This pass must finish before items are built, as a call can come many records before its
    // result.
    for (const json* r : kept) {
        if (text(*r, "type") != "user") continue;
        for (const json& block : blocks(*r)) {
            if (text(block, "type") != "tool_result") continue;
            auto id = text(block, "tool_use_id");
            if (!id) continue;
            const json* content = cj::member(block, "content");
            Result result;
            result.text = lumvane::assistant::cli::event::result_text(content);
            // Copied, not pointed to: results_ outlives the records, which in map_lines end with
            // the call.
            if (content) result.content = *content;
            result.is_error = cj::boolean(block, "is_error").value_or(false);
            results_[std::string(*id)] = std::move(result);
        }
    }

    std::vector<ChatItem> items;
    for (size_t i = 0; i < kept.size(); ++i) {
        const json& r = *kept[i];
        const std::string_view type = text(r, "type").value_or("");
        // A record without a uuid gets a new id on every mapping, so such ids cannot be matched
        // between two loads.
        auto record_id = [&] {
            auto uuid = text(r, "uuid");
            return uuid ? std::string(*uuid) : new_uuid();
        };
        if (type == "system") {
            const std::string_view subtype = text(r, "subtype").value_or("");
            if (subtype == "local_command") {
                auto content = text(r, "content");
                if (!content) continue;
                std::string output = cleaned_command_output(*content);
                if (output.empty()) continue;
                items.push_back(CommandResult{record_id(), std::move(output), command_of(kept, i)});
            } else if (subtype == "api_error") {
                // Retries still under way are passed over: attempt 3 of 10 shows nothing, 10 of 10
                // makes a Notice. With both fields missing 0 >= 0 holds, so the error is shown.
                if (integer(r, "retryAttempt").value_or(0) >= integer(r, "maxRetries").value_or(0))
                    items.push_back(Notice{record_id(), api_error_text(r), true});
            } else if (subtype == "turn_duration") {
                auto ms = integer(r, "durationMs");
                if (ms && *ms >= 5000) items.push_back(TurnSummary{record_id(), *ms});
            } else if (subtype == "informational") {
                auto content = text(r, "content");
                if (!content || trim(*content).empty()) continue;
                items.push_back(
                    Notice{record_id(), std::string(trim(*content)), text(r, "level") == "error"});
            } else if (subtype == "compact_boundary") {
                items.push_back(Compacted{record_id()});
            }
        } else if (type == "user") {
            if (cj::is_true(r, "isMeta") || cj::is_true(r, "isCompactSummary")) continue;
            auto text = index::user_text(r);
            // A record that opens with a command-name tag therefore makes no User item, though
            // command_of still reads it through kept.
            if (!text || text->empty() || text->front() == '<') continue;
            items.push_back(User{record_id(), std::move(*text)});
        } else if (type == "assistant") {
            auto block_list = blocks(r);
            if (block_list.empty()) continue;
            // Taken once, because record_id would make a different id for each block of a record
            // without a uuid.
            const std::string id = record_id();
            std::optional<UtcTime> when;
            if (auto ts = text(r, "timestamp")) when = date(*ts);
            for (size_t j = 0; j < block_list.size(); ++j) {
                const json& block = block_list[j];
                const std::string_view block_type = text(block, "type").value_or("");
                if (block_type == "text") {
                    auto said = text(block, "text");
                    if (!said || said->empty()) continue;
                    // j counts blocks of every type, so texts at positions 0 and 2 get ids ending
                    // in -0 and -2.
                    std::string item_id = id + "-" + std::to_string(j);
                    if (when) dates_[item_id] = *when;
                    items.push_back(Assistant{std::move(item_id), std::string(*said)});
                } else if (block_type == "tool_use") {
                    auto block_id = text(block, "id");
                    std::string tool_id =
                        block_id ? std::string(*block_id) : id + "-" + std::to_string(j);
                    const json* input_member = cj::object(block, "input");
                    // A named object, because input is a reference and needs something that lives
                    // as long as it does.
                    const json empty = json::object();
                    const json& input = input_member ? *input_member : empty;
                    std::string name(text(block, "name").value_or(""));
                    auto found = results_.find(tool_id);
                    // Null when no result for this call has been read; the item then keeps its
                    // default result fields. The pointer stays valid because results_ is not
                    // changed during this pass.
                    const Result* result = found == results_.end() ? nullptr : &found->second;
                    if (name == "AskUserQuestion") {
                        Question q{tool_id, {}, std::nullopt};
                        for (auto& question :
                             lumvane::assistant::cli::helpers::ask_questions::parse_object(input))
                            q.questions.push_back(std::move(question.question));
                        // Without a result answers stays unset, which tells an open question from
                        // one whose result held no readable pairs.
                        if (result) q.answers = answers_of(result->text);
                        items.push_back(std::move(q));
                        continue;
                    }
                    Tool tool;
                    tool.id = std::move(tool_id);
                    tool.summary = lumvane::assistant::cli::event::tool_summary(input);
                    tool.edit = lumvane::assistant::cli::diff::file_edit(name, input);
                    if (result) {
                        tool.is_error = result->is_error;
                        tool.permission_denied = result->is_error && refused(result->text);
                        const json* content = result->content ? &*result->content : nullptr;
                        tool.output = ToolOutput::display(
                            name, result->text, tool.is_error, tool.edit.has_value(),
                            tool.permission_denied,
                            lumvane::assistant::cli::helpers::tool_image::images(content));
                    }
                    // Moved last, since file_edit and display above still read name.
                    tool.name = std::move(name);
                    items.push_back(std::move(tool));
                }
            }
        } else if (type == "attachment") {
            const json* attachment = cj::object(r, "attachment");
            if (!attachment || text(*attachment, "type") != "queued_command") continue;
            auto mode = text(*attachment, "commandMode");
            if (mode && *mode != "prompt") continue;
            auto source = text(*attachment, "source_uuid");
            auto uuid = text(r, "uuid");
            // Unlike the other kinds, no new id is made here: a prompt with neither id is dropped.
            // source_uuid wins when both are present.
            if (!source && !uuid) continue;
            auto prompt = queued_prompt(*attachment);
            if (!prompt || prompt->empty() || prompt->front() == '<') continue;
            items.push_back(User{std::string(source ? *source : *uuid), std::move(*prompt)});
        }
    }
    return items;
}

lumvane::base::Expected<std::vector<ChatItem>, std::error_code> TranscriptReader::load_latest(
    size_t n) {
    auto file = file::open(path_);
    if (!file) return file.error();
    // State is set before the n == 0 return, so a call with 0 still counts as a load and leaves
    // offset_ at the end of the file.
    offset_ = file->size;
    results_.clear();
    loaded_ = true;
    if (n == 0) return std::vector<ChatItem>{};

    // Batches of items, newest batch last; joined oldest first at the end.
    std::vector<std::vector<ChatItem>> batches;
    size_t count = 0;
    file::Backward reader(file->fd.get(), file->size);
    std::vector<std::string_view> lines;
    // Batches are taken whole, so more than n items may come back: with n 20, batches of 12 and 15
    // give 27. A shorter file gives what it has.
    while (!reader.at_start() && count < n) {
        if (auto ec = reader.read(lines)) return ec;
        // Updated before the empty check, so offset_ also moves back over a stretch that gave no
        // lines.
        offset_ = reader.offset();
        if (lines.empty()) continue;
        batches.push_back(map_lines(lines));
        count += batches.back().size();
    }
    std::vector<ChatItem> items;
    items.reserve(count);
    for (auto it = batches.rbegin(); it != batches.rend(); ++it)
        for (auto& item : *it) items.push_back(std::move(item));
    return items;
}

}  // namespace lumvane::assistant::transcripts::reader
