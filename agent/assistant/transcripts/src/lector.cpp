/*
 * Turns the records of a transcript into the chat items to show. load_latest reads the file
 * backwards and passes each group of lines to map_lines, which parses them for map_objects. There
 * a first pass gathers tool results into results_ and a second builds the items, looking up each
 * tool call's result by id. results_ lives on between calls because, reading backwards, a result
 * can arrive in an earlier batch than its call.
 */
#include "assistant/transcripts/lector.h"

#include <cmath>
#include <limits>

#include "archivo.h"
#include "base/text.h"
#include "base/uuid.h"
#include "assistant/cli/ayudas.h"
#include "assistant/cli/diff.h"
#include "assistant/cli/evento.h"
#include "assistant/cli/json.h"
#include "assistant/transcripts/indice.h"

namespace cc_store::lector {

namespace cj = cc_cli::json;
using namespace cc_store::item;
using lumvane::base::trim;

namespace {

bool es_tipo_leido(std::string_view type) {
    return type == "user" || type == "assistant" || type == "system" || type == "attachment";
}

std::string remove_all(std::string text, std::string_view what) {
    // The search goes on at the place of the cut, so the text is gone through once.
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
    // Starts at i - 1 and stops at the first user record that is not meta. If that one holds no
    // command the answer is nothing, so an older command is never credited with this output.
    for (size_t k = i; k-- > 0;) {
        const json& r = *records[k];
        if (texto(r, "type") != "user" || cj::es_verdadero(r, "isMeta")) continue;
        auto text = indice::user_text(r);
        if (!text) return std::nullopt;
        auto name = tag_content(*text, "command-name");
        if (!name) return std::nullopt;
        auto args = tag_content(*text, "command-args");
        // A name "/model" with the arguments "fast" gives "/model fast"; empty arguments add no
        // trailing space.
        if (args && !args->empty()) *name += " " + *args;
        return name;
    }
    return std::nullopt;
}

std::string api_error_text(const json& r) {
    std::string text = "Error de la API";
    const json* error = cj::objeto(r, "error");
    if (auto formatted = error ? cj::texto(*error, "formatted") : std::nullopt)
        text += ": " + std::string(*formatted);
    int64_t max = entero(r, "maxRetries").value_or(0);
    // With the message "Overloaded" and 10 retries the text is "Error de la API: Overloaded tras
    // 10 reintentos."; a missing or zero count leaves that part out.
    if (max >= 1) text += " tras " + std::to_string(max) + " reintentos";
    return text + ".";
}

// Takes a prompt given as a string or as content blocks. Blocks without text give an empty string,
// which the caller drops.
std::optional<std::string> queued_prompt(const json& attachment) {
    const json* prompt = cj::miembro(attachment, "prompt");
    if (!prompt) return std::nullopt;
    if (prompt->is_string()) return std::string(trim(prompt->get_ref<const std::string&>()));
    if (!prompt->is_array()) return std::nullopt;
    auto joined = cj::textos_de_bloques(cj::lista(attachment, "prompt"));
    return std::string(trim(joined.value_or("")));
}

bool mentions_permission(std::string_view text) {
    std::string lower = lumvane::base::to_lower(text);
    return lower.find("approval") != std::string::npos ||
           lower.find("permission") != std::string::npos;
}

}  // namespace

// The span is only a view, so the record must outlive it. A record without a message object gives
// an empty one.
std::span<const json> bloques(const json& record) {
    const json* message = cj::objeto(record, "message");
    if (!message) return {};
    return cj::lista(*message, "content");
}

std::optional<std::string_view> texto(const json& record, std::string_view key) {
    return cj::texto(record, key);
}

std::optional<int64_t> entero(const json& record, std::string_view key) {
    const json* v = cj::miembro(record, key);
    if (!v) return std::nullopt;
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    // Must come before the is_number_integer test, which is true for unsigned values as well and
    // would convert a large one without clamping.
    if (v->is_number_unsigned()) {
        uint64_t u = v->get<uint64_t>();
        return u > static_cast<uint64_t>(kMax) ? kMax : static_cast<int64_t>(u);
    }
    if (v->is_number_integer()) return v->get<int64_t>();
    if (v->is_number_float()) {
        double d = v->get<double>();
        if (!std::isfinite(d) || std::trunc(d) != d) return std::nullopt;
        // The bound is 2^63, one more than the int64_t maximum, which a double cannot hold
        // exactly. Casting a value outside the range would be undefined behaviour.
        if (d >= 9223372036854775808.0) return kMax;
        if (d < -9223372036854775808.0) return kMin;
        return static_cast<int64_t>(d);
    }
    return std::nullopt;
}

std::optional<UtcTime> fecha(std::string_view text) {
    return lumvane::base::parse_rfc3339(text);
}

// Takes the first opening tag and the first closing tag after it. A missing tag gives nothing,
// while an empty pair gives an empty string.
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

std::string nuevo_uuid() {
    return lumvane::base::new_uuid_v4();
}

// Collects pairs written as "question"="answer" and passes over all other text. A question that
// occurs twice keeps its later answer, and text without such pairs gives an empty map.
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
        // Goes on just after the opening quote, not after the closing one, so that the closing
        // quote is tried as an opening one too. A stray quoted or unpaired piece therefore cannot
        // hide the pair after it.
        pos = open + 1;
    }
    return answers;
}

std::vector<ChatItem> TranscriptReader::map_lines(std::span<const std::string_view> lines) {
    std::vector<json> records;
    records.reserve(lines.size());
    for (std::string_view line : lines) {
        // Skips lines of unused types before the costly parse. A line whose type cannot be told
        // this way is parsed, and map_objects ignores it if it has no use for it.
        if (auto type = archivo::tipo_inicial(line); type && !es_tipo_leido(*type)) continue;
        if (auto record = archivo::objeto(line)) records.push_back(std::move(*record));
    }
    return map_objects(records);
}

// Gathers the results of all records before building any item, since a result stands in a user
// record after the call it answers. Sidechain records are left out of both passes. kept holds
// pointers into all, which must stay alive and unmoved during the call.
std::vector<ChatItem> TranscriptReader::map_objects(std::span<const json> all) {
    std::vector<const json*> kept;
    kept.reserve(all.size());
    for (const json& r : all)
        if (!cj::es_verdadero(r, "isSidechain")) kept.push_back(&r);

    for (const json* r : kept) {
        if (texto(*r, "type") != "user") continue;
        for (const json& block : bloques(*r)) {
            if (texto(block, "type") != "tool_result") continue;
            auto id = texto(block, "tool_use_id");
            if (!id) continue;
            const json* content = cj::miembro(block, "content");
            Resultado result;
            result.text = cc_cli::evento::result_text(content);
            if (content) result.content = *content;
            result.is_error = cj::booleano(block, "is_error").value_or(false);
            results_[std::string(*id)] = std::move(result);
        }
    }

    std::vector<ChatItem> items;
    for (size_t i = 0; i < kept.size(); ++i) {
        const json& r = *kept[i];
        const std::string_view type = texto(r, "type").value_or("");
        // A record without a uuid gets a new random id on each reading, so its id cannot be relied
        // on to match an earlier one.
        auto record_id = [&] {
            auto uuid = texto(r, "uuid");
            return uuid ? std::string(*uuid) : nuevo_uuid();
        };
        if (type == "system") {
            const std::string_view subtype = texto(r, "subtype").value_or("");
            if (subtype == "local_command") {
                auto content = texto(r, "content");
                if (!content) continue;
                std::string output = cleaned_command_output(*content);
                if (output.empty()) continue;
                items.push_back(CommandResult{record_id(), std::move(output), command_of(kept, i)});
            } else if (subtype == "api_error") {
                // Shows the error only once the retries are used up: attempt 3 of 10 is passed
                // over, 10 of 10 is shown. With both numbers missing, 0 >= 0 shows it as well.
                if (entero(r, "retryAttempt").value_or(0) >= entero(r, "maxRetries").value_or(0))
                    items.push_back(Notice{record_id(), api_error_text(r), true});
            } else if (subtype == "turn_duration") {
                auto ms = entero(r, "durationMs");
                if (ms && *ms >= 5000) items.push_back(TurnSummary{record_id(), *ms});
            } else if (subtype == "informational") {
                auto content = texto(r, "content");
                if (!content || trim(*content).empty()) continue;
                items.push_back(
                    Notice{record_id(), std::string(trim(*content)), texto(r, "level") == "error"});
            } else if (subtype == "compact_boundary") {
                items.push_back(Compacted{record_id()});
            }
        } else if (type == "user") {
            if (cj::es_verdadero(r, "isMeta") || cj::es_verdadero(r, "isCompactSummary")) continue;
            auto text = indice::user_text(r);
            // Text that opens with a tag makes no message of its own; command_of still reads the
            // command tags from such records.
            if (!text || text->empty() || text->front() == '<') continue;
            items.push_back(User{record_id(), std::move(*text)});
        } else if (type == "assistant") {
            auto blocks = bloques(r);
            if (blocks.empty()) continue;
            // Asked for once per record, so that all its blocks share one id even when it had to
            // be made up.
            const std::string id = record_id();
            std::optional<UtcTime> date;
            if (auto ts = texto(r, "timestamp")) date = fecha(*ts);
            for (size_t j = 0; j < blocks.size(); ++j) {
                const json& block = blocks[j];
                const std::string_view block_type = texto(block, "type").value_or("");
                if (block_type == "text") {
                    auto text = texto(block, "text");
                    if (!text || text->empty()) continue;
                    // j counts every block, including those that give no item, so a text block
                    // after one other block of record "u1" gets "u1-1".
                    std::string item_id = id + "-" + std::to_string(j);
                    if (date) dates_[item_id] = *date;
                    items.push_back(Assistant{std::move(item_id), std::string(*text)});
                } else if (block_type == "tool_use") {
                    auto block_id = texto(block, "id");
                    std::string tool_id =
                        block_id ? std::string(*block_id) : id + "-" + std::to_string(j);
                    const json* input_member = cj::objeto(block, "input");
                    // Needs a name of its own, because input is a reference and must have
                    // something that lives as long as the block's handling.
                    const json empty = json::object();
                    const json& input = input_member ? *input_member : empty;
                    std::string name(texto(block, "name").value_or(""));
                    auto found = results_.find(tool_id);
                    const Resultado* result = found == results_.end() ? nullptr : &found->second;
                    // A question becomes its own kind of item. Its answers stay unset until a
                    // result is known, which differs from a result in which no answers were found.
                    if (name == "AskUserQuestion") {
                        Question q{tool_id, {}, std::nullopt};
                        for (auto& question : cc_cli::ayudas::ask_questions::parse_object(input))
                            q.questions.push_back(std::move(question.question));
                        if (result) q.answers = answers_of(result->text);
                        items.push_back(std::move(q));
                        continue;
                    }
                    Tool tool;
                    tool.id = std::move(tool_id);
                    tool.summary = cc_cli::evento::tool_summary(input);
                    tool.edit = cc_cli::diff::file_edit(name, input);
                    if (result) {
                        tool.is_error = result->is_error;
                        // The wording alone does not make a denial; the result must also be an
                        // error, so ordinary output that speaks of permissions is still shown.
                        tool.permission_denied =
                            result->is_error && mentions_permission(result->text);
                        const json* content = result->content ? &*result->content : nullptr;
                        tool.output = ToolOutput::display(
                            name, result->text, tool.is_error, tool.edit.has_value(),
                            tool.permission_denied, cc_cli::ayudas::tool_image::images(content));
                    }
                    // Moved only now, because file_edit and display above still read the name.
                    tool.name = std::move(name);
                    items.push_back(std::move(tool));
                }
            }
        } else if (type == "attachment") {
            const json* attachment = cj::objeto(r, "attachment");
            if (!attachment || texto(*attachment, "type") != "queued_command") continue;
            auto mode = texto(*attachment, "commandMode");
            if (mode && *mode != "prompt") continue;
            auto source = texto(*attachment, "source_uuid");
            auto uuid = texto(r, "uuid");
            // No random id is made up here: a queued prompt without either id is dropped. When
            // both are present, source_uuid wins.
            if (!source && !uuid) continue;
            auto prompt = queued_prompt(*attachment);
            if (!prompt || prompt->empty() || prompt->front() == '<') continue;
            items.push_back(User{std::string(source ? *source : *uuid), std::move(*prompt)});
        }
    }
    return items;
}

// Reads whole chunks until at least n items are there, so it may return more than n, and fewer
// only when the beginning of the file is reached. A read error returns no items, though offset_
// and results_ have already changed by then.
lumvane::base::Expected<std::vector<ChatItem>, std::error_code> TranscriptReader::load_latest(
    size_t n) {
    auto file = archivo::abrir(path_);
    if (!file) return file.error();
    offset_ = file->size;
    results_.clear();
    loaded_ = true;
    // Even with nothing asked for, the reader now counts as loaded, with offset_ at the end of the
    // file.
    if (n == 0) return std::vector<ChatItem>{};

    // Batches of items, newest batch last; joined oldest first at the end.
    std::vector<std::vector<ChatItem>> batches;
    size_t count = 0;
    archivo::HaciaAtras reader(file->fd.get(), file->size);
    std::vector<std::string_view> lines;
    while (!reader.al_principio() && count < n) {
        if (auto ec = reader.leer(lines)) return ec;
        offset_ = reader.offset();
        // A chunk inside one very long line completes no line; reading goes on with the one before
        // it.
        if (lines.empty()) continue;
        batches.push_back(map_lines(lines));
        count += batches.back().size();
    }
    std::vector<ChatItem> items;
    items.reserve(count);
    // Batches were gathered from the end of the file, while the items inside each are in file
    // order, so only the batches are reversed.
    for (auto it = batches.rbegin(); it != batches.rend(); ++it)
        for (auto& item : *it) items.push_back(std::move(item));
    return items;
}

}  // namespace cc_store::lector
