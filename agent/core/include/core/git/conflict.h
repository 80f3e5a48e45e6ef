#pragma once
// Conflicted files of a stopped merge: their paths, index stages, the working
// file cut at its markers, and how the user wants one resolved.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json.h"
#include "core/error.h"
#include "core/git/repo.h"

namespace lumvane::core {

struct CommonSegment {
    std::string text;
};
struct ConflictSegment {
    std::string ours;
    std::optional<std::string> base;
    std::string theirs;
};
using Segment = std::variant<CommonSegment, ConflictSegment>;
void to_json(lumvane::base::json& j, const Segment& s);

struct ConflictVersions {
    std::string path;
    std::optional<std::string> base;
    std::optional<std::string> ours;
    std::optional<std::string> theirs;
    std::optional<std::string> working;
    bool binary = false;
    std::vector<Segment> segments;
};
void to_json(lumvane::base::json& j, const ConflictVersions& v);

struct TakeOurs {};
struct TakeTheirs {};
struct TakeContent {
    std::string content;
};
struct TakeWorktree {};
using Resolution = std::variant<TakeOurs, TakeTheirs, TakeContent, TakeWorktree>;

namespace conflict {

// Conflicted paths in git's order, each once.
Result<std::vector<std::string>> list(const Repo& repo);
// The bytes of index stage 1, 2 or 3 of a path; nothing when that stage is missing.
std::optional<std::string> stage_blob(const Repo& repo, char stage, const std::string& path);
// Whether that stage of a path is a symbolic link (its bytes are the target).
bool stage_is_link(const Repo& repo, char stage, const std::string& path);
// Whether a line starts with seven "<" or seven ">".
bool with_markers(std::string_view text);
std::vector<Segment> parse_markers(std::string_view text);
// The largest version shown, as for a file of the history (5 MiB).
inline constexpr size_t kMaxVersionBytes = 5 * 1024 * 1024;
// The versions of a conflicted path. Binary versions answer without texts; a
// text version over kMaxVersionBytes is refused, and none is read past it.
Result<ConflictVersions> versions(const Repo& repo, const std::string& path);
// Gives up the stopped merge ("merge --abort"). Staged changes of paths the
// merge does not touch are unstaged first, so their files are kept.
Result<Unit> abort_merge(const Repo& repo);

// Nothing when the value is not a valid resolution.
std::optional<Resolution> read_resolution(const lumvane::base::json& value);

// "«{}» no tiene conflictos."
Error not_conflicted(std::string_view path);

}  // namespace conflict
}  // namespace lumvane::core
