#pragma once
// Line diffs of one file for the Changes and History screens, and the staged
// patch that the AI commit message is written from.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json.h"
#include "base/json_writer.h"
#include "core/error.h"
#include "core/git/repo.h"

namespace lumvane::core {

enum class DiffLineKind { Context, Added, Removed };
const char* name_of(DiffLineKind k);

struct DiffLine {
    DiffLineKind kind = DiffLineKind::Context;
    std::optional<uint32_t> old_line;
    std::optional<uint32_t> new_line;
    // Without the marker character and the line ending; a view of the diff
    // text its FileDiff keeps.
    std::string_view text;

    bool operator==(const DiffLine&) const = default;
};
void write_json(lumvane::base::JsonWriter& w, const DiffLine& l);

struct Hunk {
    // The whole "@@ …" line, function context included (a view, like the
    // lines').
    std::string_view header;
    std::vector<DiffLine> lines;
};
void write_json(lumvane::base::JsonWriter& w, const Hunk& h);

struct FileDiff {
    std::string path;
    bool binary = false;
    bool truncated = false;
    uint32_t additions = 0;
    uint32_t deletions = 0;
    std::vector<Hunk> hunks;
    // The diff text that the hunks' headers and lines view, read once and
    // shared by every copy.
    std::shared_ptr<const std::string> text;
};
void write_json(lumvane::base::JsonWriter& w, const FileDiff& d);

namespace diff {
// The working-tree file against the index (an untracked file against nothing).
struct WorkingTree {};
// The staged version against HEAD.
struct Index {};
// What one commit changed.
struct CommitChange {
    std::string rev;
};
struct Between {
    std::string from;
    std::string to;
};
}  // namespace diff

using DiffTarget = std::variant<diff::WorkingTree, diff::Index, diff::CommitChange, diff::Between>;

namespace diff {

// Diff text beyond this is read but not parsed.
inline constexpr size_t kMaxDiffBytes = 2 * 1024 * 1024;
inline constexpr size_t kMaxPatchBytes = 24000;

Result<FileDiff> file_diff(const Repo& repo, const std::string& path, const DiffTarget& target);

// The whole index against HEAD as patch text, cut to kMaxPatchBytes.
Result<std::string> staged_patch(const Repo& repo);

// Fills the hunks, counts and binary flag of `into` from unified diff text,
// which `into` keeps.
void parse(std::string text, FileDiff& into);

}  // namespace diff
}  // namespace lumvane::core
