#pragma once
// Small readers of pieces of the assistant program's records, shared by the
// stream parser, the transcript reader and the chat engine. All pure.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/cli/json.h"

namespace lumvane::assistant::cli::helpers {

// One usage-limit window, numbers as the program reports them.
struct UsageWindow {
    double utilization = 0;
    double resets_at = 0;

    bool operator==(const UsageWindow&) const = default;
};

struct PlanLimits {
    std::optional<UsageWindow> five_hour;
    std::optional<UsageWindow> seven_day;

    bool operator==(const PlanLimits&) const = default;
};

// One offered answer of a question form.
struct QuestionOption {
    std::string label;
    std::string description;

    bool operator==(const QuestionOption&) const = default;
};

// One question of the assistant's "AskUserQuestion" form.
struct AskQuestion {
    std::string question;
    std::string header;
    bool multi_select = false;
    std::vector<QuestionOption> options;

    bool operator==(const AskQuestion&) const = default;
};

namespace tool_image {

// At most this many image blocks of one tool result are looked at.
inline constexpr size_t kMaxImages = 4;

// The image files (raw bytes) of a tool result's "content" (null when
// absent): the first 4 image blocks, each decoded from strict padded base64;
// blocks that do not decode are skipped but still count.
std::vector<std::string> images(const Json* content);

// Strict padded base64 of RFC 4648 (standard alphabet); nothing when invalid.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace tool_image

namespace context_usage {

// A message the program made up itself: its "model" begins with "<".
bool is_synthetic(const Json& message);

// Input, cache-creation, cache-read and output tokens of a "usage" (null
// when absent) added up; nothing when none of them is there.
std::optional<int64_t> tokens(const Json* usage);

}  // namespace context_usage

namespace prompt_suggestion {

// Longer suggestions (in Unicode scalar values) are refused unread.
inline constexpr size_t kMaxCharacters = 262'144;

// The suggestion in NFC, trimmed, when it may be offered whole: not empty,
// not a command ("/", "!" or their full-width forms first), and free of "@",
// invisible or format characters, controls (so a single line) and line or
// paragraph separators. Nothing otherwise; it is never repaired.
std::optional<std::string> sanitize(std::string_view text);

// The characters of general category Cc, Cf, Zl or Zp (Unicode 16.0).
bool is_control_or_format(char32_t c);

}  // namespace prompt_suggestion

namespace ask_questions {

// The questions of a tool input's "questions" list, in order; questions
// without a text "question" and options without a text "label" are skipped.
std::vector<AskQuestion> parse_object(const Json& input);

}  // namespace ask_questions

}  // namespace lumvane::assistant::cli::helpers
