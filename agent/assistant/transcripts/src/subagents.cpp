/*
 * Finds the subagent runs that belong to a transcript and sums up each one. folder_of gives the
 * folder, meta_files_in lists the description files in it, and parse turns one of them and the
 * .jsonl file beside it into a SubagentRun. For that, parse splits the transcript with objects,
 * maps the records to chat items through a TranscriptReader, and takes tokens and duration from
 * the raw records.
 */
#include "assistant/transcripts/subagents.h"

#include <algorithm>
#include <limits>

#include "assistant/cli/json.h"
#include "assistant/transcripts/reader.h"
#include "base/text.h"
#include "file.h"

namespace lumvane::assistant::transcripts::subagents {

namespace fs = std::filesystem;
namespace cj = lumvane::assistant::cli::json;
using lumvane::base::lossy_utf8_path;

namespace {

constexpr std::string_view kMetaSuffix = ".meta.json";

// A usage count only when written as an integer that fits; else 0.
int64_t count(const json& usage, std::string_view key) {
    const json* v = cj::member(usage, key);
    if (!v) return 0;
    // is_number_integer is also true for unsigned values, so those are kept out here and
    // range-checked below.
    if (v->is_number_integer() && !v->is_number_unsigned()) return v->get<int64_t>();
    if (v->is_number_unsigned()) {
        uint64_t u = v->get<uint64_t>();
        return u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                   ? static_cast<int64_t>(u)
                   : 0;
    }
    return 0;
}

// Uses the newest assistant record that has usage, not a sum over the run: 10 input, 900 cache
// read, 50 cache creation and 40 output tokens give 1000.
int64_t latest_tokens(const std::vector<json>& records) {
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        if (cj::text(*it, "type") != "assistant") continue;
        const json* message = cj::object(*it, "message");
        const json* usage = message ? cj::object(*message, "usage") : nullptr;
        if (!usage) continue;
        return count(*usage, "input_tokens") + count(*usage, "cache_read_input_tokens") +
               count(*usage, "cache_creation_input_tokens") + count(*usage, "output_tokens");
    }
    return 0;
}

// Time between the earliest and latest stamp, whatever the order of the records. Unreadable stamps
// are skipped; none or just one gives 0.
int64_t duration(const std::vector<json>& records) {
    std::optional<reader::UtcTime> first, last;
    for (const auto& r : records) {
        auto stamp = cj::text(r, "timestamp");
        auto t = stamp ? reader::date(*stamp) : std::nullopt;
        if (!t) continue;
        if (!first || *t < *first) first = t;
        if (!last || *t > *last) last = t;
    }
    if (!first) return 0;
    return std::chrono::duration_cast<std::chrono::milliseconds>(*last - *first).count();
}

}  // namespace

// "/t/abc.jsonl" gives "/t/abc/subagents".
fs::path folder_of(const fs::path& transcript) {
    fs::path base = transcript;
    base.replace_extension();
    return base / "subagents";
}

// A missing folder gives an empty list, and an error midway keeps what was found so far. The order
// is the directory's own, not sorted.
std::vector<fs::path> meta_files_in(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return out;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (lossy_utf8_path(it->path().filename()).ends_with(kMetaSuffix))
            out.push_back(it->path());
    }
    return out;
}

// Lines that do not parse as an object are dropped, and the last line needs no newline.
std::vector<json> objects(std::string_view bytes) {
    std::vector<json> out;
    size_t start = 0;
    while (start <= bytes.size()) {
        size_t nl = bytes.find('\n', start);
        size_t end = nl == std::string_view::npos ? bytes.size() : nl;
        if (auto record = file::object(bytes.substr(start, end - start))) {
            // map_objects leaves out records with isSidechain set to true, so with the mark in
            // place they would add nothing to the run.
            record->erase("isSidechain");
            out.push_back(std::move(*record));
        }
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    return out;
}

std::optional<std::string> text(const json& value, std::string_view key) {
    auto text = cj::text(value, key);
    if (!text) return std::nullopt;
    return std::string(*text);
}

std::optional<SubagentRun> parse(const fs::path& meta) {
    std::string name = lossy_utf8_path(meta.filename());
    // "agent-x1.meta.json" leads to the transcript "agent-x1.jsonl" and, further down, to the id
    // "x1".
    if (name.ends_with(kMetaSuffix)) name.resize(name.size() - kMetaSuffix.size());
    const fs::path transcript = meta.parent_path() / (name + ".jsonl");

    auto contents = file::read_all(meta);
    if (!contents) return std::nullopt;
    auto description = file::object(*contents);
    if (!description) return std::nullopt;
    auto tool_use_id = text(*description, "toolUseId");
    // The one field that must be there; agentType and description have fallbacks.
    if (!tool_use_id) return std::nullopt;

    SubagentRun run;
    run.tool_use_id = std::move(*tool_use_id);
    run.id = lossy_utf8_path(transcript.stem());
    for (size_t at = run.id.find("agent-"); at != std::string::npos; at = run.id.find("agent-"))
        run.id.erase(at, 6);
    run.agent_type = text(*description, "agentType").value_or("Agent");
    run.description = text(*description, "description").value_or("");
    run.finished = cj::is_true(*description, "finished");
    run.path = transcript;
    std::error_code ec;
    // File times run on their own clock, hence to_sys before storing a system_clock time. If the
    // time cannot be read, modified is left as it was.
    auto mtime = fs::last_write_time(transcript, ec);
    if (!ec)
        run.modified =
            std::chrono::system_clock::time_point(fs::file_time_type::clock::to_sys(mtime));

    auto bytes = file::read_all(transcript);
    // An unreadable transcript is no failure: the run goes back with what the description file
    // gave, without steps or tokens.
    if (!bytes) return run;
    const std::vector<json> records = objects(*bytes);
    reader::TranscriptReader reader(transcript);
    bool have_prompt = false;
    for (auto& item : reader.map_objects(records)) {
        if (auto* user = std::get_if<item::User>(&item)) {
            if (!have_prompt) run.prompt = std::move(user->text);
            have_prompt = true;
        } else if (auto* said = std::get_if<item::Assistant>(&item)) {
            // Overwritten each time, so the last text of the run remains, whereas prompt keeps the
            // first user text.
            run.last_text = std::move(said->text);
        } else if (auto* tool = std::get_if<item::Tool>(&item)) {
            run.steps.push_back(Step{tool->id, tool->name, tool->summary, tool->is_error});
            ++run.tool_count;
        }
    }
    // Keeps the newest kMaxSteps steps, while tool_count still holds the full number. The size
    // test is needed because end() minus more than the size would point before begin().
    if (run.steps.size() > kMaxSteps)
        run.steps.erase(run.steps.begin(), run.steps.end() - static_cast<ptrdiff_t>(kMaxSteps));
    run.tokens = latest_tokens(records);
    run.duration_ms = duration(records);
    return run;
}

}  // namespace lumvane::assistant::transcripts::subagents
