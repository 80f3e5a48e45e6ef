#pragma once
// Line diffs of the assistant's file edits, computed from the tool call alone
// (never from the file on disk).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/cli/json.h"

namespace lumvane::assistant::cli::diff {

enum class LineKind { Added, Removed, Context, Gap };

struct DiffLine {
    LineKind kind = LineKind::Context;
    std::string text;  // without its line feed; "" for a Gap

    // Lines cut at every "\n" ("\r" stays); "" gives none, and a final "\n"
    // ends the last line without starting another.
    static std::vector<std::string> split(std::string_view text);

    // Longest-common-subsequence diff with 2 lines of context around every
    // change and one Gap for each left-out run between kept lines; empty when
    // nothing changed.
    static std::vector<DiffLine> diff(std::string_view old_text, std::string_view new_text);

    bool operator==(const DiffLine&) const = default;
};

struct FileEdit {
    std::string path;
    size_t added = 0;    // counted before the line cap
    size_t removed = 0;  // counted before the line cap
    std::vector<DiffLine> lines;

    bool operator==(const FileEdit&) const = default;
};

// At most this many lines are kept in a FileEdit.
inline constexpr size_t kMaxEditLines = 300;

// Beyond this many table counters ((n+1)×(m+1), 16 MiB) a diff is not
// searched: every old line is Removed, then every new line Added.
inline constexpr size_t kMaxTableCells = 4'194'304;

// The edit an "Edit", "MultiEdit" or "Write" call describes; nothing for other
// tools or an input without a text "file_path".
std::optional<FileEdit> file_edit(std::string_view tool_name, const Json& input);

}  // namespace lumvane::assistant::cli::diff
