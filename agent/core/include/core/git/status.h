#pragma once
// The working tree's state in one `git status` run: branch, upstream distance,
// the operation in progress and every changed, untracked or conflicted path.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/json_writer.h"
#include "core/error.h"
#include "core/git/repo.h"

namespace lumvane::core {

// Also the kind of a file in a commit's detail.
enum class ChangeKind {
    Added,
    Modified,
    Deleted,
    Renamed,
    Copied,
    TypeChanged,
    Untracked,
    Conflicted
};
void to_json(lumvane::base::json& j, ChangeKind k);
// The JSON form: "added", "typeChanged", …
const char* name_of(ChangeKind k);

enum class SyncState { NoUpstream, UpToDate, Ahead, Behind, Diverged };
void to_json(lumvane::base::json& j, SyncState s);
const char* name_of(SyncState s);

struct FileChange {
    std::string path;
    // Only for renames and copies; its key is left out of the JSON otherwise.
    std::optional<std::string> orig_path;
    std::optional<ChangeKind> staged;
    // Untracked and conflicted files carry their kind here.
    std::optional<ChangeKind> unstaged;
    bool conflicted = false;

    bool operator==(const FileChange&) const = default;
};
void write_json(lumvane::base::JsonWriter& w, const FileChange& f);

struct RepoStatus {
    std::optional<std::string> head;
    std::optional<std::string> branch;
    std::optional<std::string> upstream;
    uint32_t ahead = 0;
    uint32_t behind = 0;
    RepoState state = RepoState::Clean;
    std::vector<FileChange> files;
    SyncState sync = SyncState::NoUpstream;
    // Listed paths that git printed with bytes that are not UTF-8, as listed
    // (with U+FFFD in their place): they name no file, or another one.
    std::vector<std::string> unreadable_names;
};
void write_json(lumvane::base::JsonWriter& w, const RepoStatus& s);

namespace status {

// git's status output as read, with the operation in progress: what
// "repo.status" answers, written without building a RepoStatus.
struct Listing {
    std::string porcelain;
    RepoState state = RepoState::Clean;
};

// The same JSON as the listing's parsed RepoStatus.
void write_json(lumvane::base::JsonWriter& w, const Listing& listing);

Result<Listing> listing(const Repo& repo);
Result<RepoStatus> status(const Repo& repo);
// The listing parsed, with its state.
RepoStatus read(const Listing& listing);

// The kind of one porcelain letter (A M D R C T); nothing for "." and the rest.
std::optional<ChangeKind> kind(char letter);

// The porcelain v2 "-z" output read into a status; `state` is left clean.
RepoStatus parse(std::string_view porcelain);

// Refuses a path that is one of the status's unreadable names, so that a write
// never reaches a file other than the one listed.
Result<Unit> refuse_unreadable(const RepoStatus& status, const std::vector<std::string>& paths);
// The same check for paths about to be written; reads the status only when a
// path holds U+FFFD.
Result<Unit> check_names(const Repo& repo, const std::vector<std::string>& paths);

SyncState sync_of(const std::optional<std::string>& upstream, uint32_t ahead, uint32_t behind);

}  // namespace status
}  // namespace lumvane::core
