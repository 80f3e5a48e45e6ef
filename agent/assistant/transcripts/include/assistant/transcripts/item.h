#pragma once
// The engine's record of one entry of an assistant chat, and the displayable
// output of a tool result.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "assistant/cli/diff.h"

namespace lumvane::assistant::transcripts::item {

using lumvane::assistant::cli::diff::FileEdit;

struct ToolOutput {
    std::string text;
    std::vector<std::string> images{};  // image files, in order
    uint64_t total_lines = 0;           // lines of the cleaned text before cutting
    bool truncated = false;

    // Lines and characters kept of a tool's output.
    static constexpr size_t kMaxLines = 250;
    static constexpr size_t kMaxChars = 12000;

    // Nothing for the agent, question, to-do and plan tools, for a refused call
    // and for a successful edit (its diff shows instead); otherwise the result
    // without terminal colour sequences, cut to 250 lines and 12,000 characters,
    // without line breaks at its ends. A blank result is kept only with images.
    static std::optional<ToolOutput> display(std::string_view tool_name, std::string_view result,
                                             bool is_error, bool has_edit, bool permission_denied,
                                             std::vector<std::string> images);

    bool operator==(const ToolOutput&) const = default;
};

struct User {
    std::string id;
    std::string text;
    bool operator==(const User&) const = default;
};
struct Assistant {
    std::string id;
    std::string text;
    bool operator==(const Assistant&) const = default;
};
struct Tool {
    std::string id;  // the tool-use id
    std::string name;
    std::string summary{};
    std::optional<FileEdit> edit{};
    std::optional<ToolOutput> output{};
    bool is_error = false;
    bool permission_denied = false;
    bool operator==(const Tool&) const = default;
};
struct Compacted {
    std::string id;
    bool operator==(const Compacted&) const = default;
};
struct Question {
    std::string id;  // the tool-use id of the question tool
    std::vector<std::string> questions;
    std::optional<std::map<std::string, std::string>> answers;
    bool operator==(const Question&) const = default;
};
struct CommandResult {
    std::string id;
    std::string output;
    std::optional<std::string> command;  // name, a blank and the arguments
    bool operator==(const CommandResult&) const = default;
};
struct TurnSummary {
    std::string id;
    int64_t duration_ms = 0;
    bool operator==(const TurnSummary&) const = default;
};
struct Notice {
    std::string id;
    std::string text;
    bool is_error = false;  // true: level "error"; false: "warning"
    bool operator==(const Notice&) const = default;
};

// The eight kinds, in the order of the app's item kinds.
using ChatItemVariant =
    std::variant<User, Assistant, Tool, Compacted, Question, CommandResult, TurnSummary, Notice>;

struct ChatItem : ChatItemVariant {
    using ChatItemVariant::ChatItemVariant;

    std::string_view id() const;
    void set_id(std::string id);

    // Whether a re-read item shows the same thing as this one: same kind and
    // content (texts compared trimmed); ids count only for tools.
    bool same_content(const ChatItem& read) const;

    const ChatItemVariant& variant() const { return *this; }
    bool operator==(const ChatItem& other) const { return variant() == other.variant(); }
};

// The re-read items in their order, each that matches an item of `current`
// (searching forward from the last match) taking that item's id unless the
// re-read list already uses it; and the map read id → kept id.
std::pair<std::vector<ChatItem>, std::map<std::string, std::string>> reconcile(
    const std::vector<ChatItem>& current, std::vector<ChatItem> reread);

}  // namespace lumvane::assistant::transcripts::item
