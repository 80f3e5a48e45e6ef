#pragma once
// Turns the records of a session transcript (JSON Lines written by the
// assistant program) into chat items, reading the file backwards so that the
// latest items of a huge transcript cost only its last chunks.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "assistant/transcripts/item.h"
#include "base/expected.h"
#include "base/json.h"
#include "base/time.h"

namespace lumvane::assistant::transcripts::reader {

using lumvane::base::json;
using lumvane::base::UtcTime;

// One remembered tool result.
struct Result {
    std::string text;
    std::optional<json> content;  // the raw "content" of the result block
    bool is_error = false;
};

class TranscriptReader {
  public:
    // Bytes read per step of a backwards load.
    static constexpr uint64_t kChunk = 262144;

    explicit TranscriptReader(std::filesystem::path path) : path_(std::move(path)) {}

    // At least the latest `n` items (when the file has them), oldest first,
    // reading 256 KiB chunks from the end. Forgets the remembered results
    // first; keeps the dates.
    lumvane::base::Expected<std::vector<item::ChatItem>, std::error_code> load_latest(size_t n);

    // The items of these lines in order; lines that are not JSON objects are
    // skipped.
    std::vector<item::ChatItem> map_lines(std::span<const std::string_view> lines);
    // The items of these records in order; subagent records ("isSidechain")
    // are ignored.
    std::vector<item::ChatItem> map_objects(std::span<const json> records);

    const std::filesystem::path& path() const { return path_; }
    const std::map<std::string, Result>& results() const { return results_; }
    // Time of each assistant text item, by item id.
    const std::map<std::string, UtcTime>& dates() const { return dates_; }
    std::map<std::string, UtcTime>& dates() { return dates_; }
    // During and after a backwards load: nothing before it has been read.
    uint64_t offset() const { return offset_; }
    bool loaded() const { return loaded_; }

  private:
    std::filesystem::path path_;
    std::map<std::string, Result> results_;
    std::map<std::string, UtcTime> dates_;
    uint64_t offset_ = 0;
    bool loaded_ = false;
};

// The blocks of a record's "message"."content" when it is a list.
std::span<const json> blocks(const json& record);

// Member `key` when the record is an object and the value a text.
std::optional<std::string_view> text(const json& record, std::string_view key);

// Member `key` when it is a whole number; floats without a fraction are
// converted and values beyond the signed 64-bit range saturate. (Unlike
// cc_cli::json::entero, which refuses them.)
std::optional<int64_t> integer(const json& record, std::string_view key);

// An RFC 3339 date-time as a UTC instant.
std::optional<UtcTime> date(std::string_view text);

// The trimmed text between the first <tag> and the first </tag> after it.
std::optional<std::string> tag_content(std::string_view text, std::string_view tag);

// A new random version-4 UUID, upper case.
std::string new_uuid();

// The question → answer pairs of an "AskUserQuestion" result text, written
// as "question"="answer".
std::map<std::string, std::string> answers_of(std::string_view result_text);

}  // namespace lumvane::assistant::transcripts::reader
