#pragma once
// Commits as the History screen reads them: the log record format and its
// reader, shared with the operation previews.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "core/error.h"
#include "core/git/repo.h"
#include "core/git/status.h"

namespace lumvane::core {

struct Commit {
    std::string sha;
    std::vector<std::string> parents;
    std::string author{};
    std::string email{};
    int64_t date = 0;
    std::string subject{};
    // Decoration names exactly as git prints them ("HEAD -> main", "tag: v1").
    std::vector<std::string> refs{};
};
void to_json(lumvane::base::json& j, const Commit& c);

struct CommitFile {
    // The path after the change.
    std::string path;
    // The path before a rename or copy; its key is left out otherwise.
    std::optional<std::string> orig_path;
    ChangeKind kind = ChangeKind::Modified;

    bool operator==(const CommitFile&) const = default;
};
void to_json(lumvane::base::json& j, const CommitFile& f);

struct CommitDetail {
    Commit commit;
    // The raw message without trailing white space.
    std::string message;
    std::string committer;
    int64_t committer_date = 0;
    // Against the first parent for a merge.
    std::vector<CommitFile> files;
};
// The commit's keys flat in the same object as the detail's.
void to_json(lumvane::base::json& j, const CommitDetail& d);

namespace history {

// Seven fields, each followed by a NUL, which no field can hold, so no text of
// a commit (a subject or an author with control characters) can reach
// another field: id, parents, author, e-mail, author date, subject,
// decoration. A "-z" log ends each record with one more NUL.
inline constexpr const char* kCommitFormat = "--format=%H%x00%P%x00%an%x00%ae%x00%at%x00%s%x00%D";
inline constexpr size_t kCommitFields = 7;

// One record of a log run with kCommitFormat, its fields separated by NUL;
// nothing when it is not one (fewer fields, or no commit id first).
std::optional<Commit> parse_commit(std::string_view record);

// The output of a "-z" log run: records of kCommitFields pieces each, the
// unreadable ones skipped.
std::vector<Commit> read_log(std::string_view text);

// A decimal signed number with an optional sign; 0 when it is not one.
int64_t parse_seconds(std::string_view field);

inline constexpr uint64_t kDefaultLogLimit = 200;
inline constexpr uint64_t kMaxLogLimit = 5000;

// 0 becomes 1, anything above kMaxLogLimit becomes kMaxLogLimit.
uint64_t clamp_limit(uint64_t limit);

// Commits, never a parent before its children: of one revision in topological order, of
// every ref (`all`, which ignores `rev`) newest first. A branch without commits gives none.
Result<std::vector<Commit>> log(const Repo& repo, const std::optional<std::string>& rev, bool all,
                                uint64_t skip, uint64_t limit);

// One commit with its message, committer and changed files.
Result<CommitDetail> detail(const Repo& repo, const std::string& rev);

// A "--name-status -z" listing read into changed files, in git's order.
std::vector<CommitFile> parse_name_status(std::string_view text);

inline constexpr size_t kMaxShownFileBytes = 5 * 1024 * 1024;
// How far into a file a NUL byte marks it as binary.
inline constexpr size_t kBinaryProbeBytes = 8000;

// The text of one file at a revision.
Result<std::string> file_at(const Repo& repo, const std::string& rev, const std::string& path);

}  // namespace history
}  // namespace lumvane::core
