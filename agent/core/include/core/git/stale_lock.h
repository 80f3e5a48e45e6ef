#pragma once
// A lock file that a killed git (or a power cut) left behind blocks every
// later write for good; one that no live process holds may be removed. Only
// git's own lock files in the repository's git folders are ever candidates,
// and only when nothing could be using them.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumvane::core::stale_lock {

// How old a lock must be before it can count as left behind: a git that has
// just made it may not have opened it yet.
inline constexpr std::chrono::seconds kMinimumAge{5};

// What is known of a process, read when it is needed: `gone` when it ended
// meanwhile; neither gone nor a value when it cannot be read.
template <class T>
struct Seen {
    bool gone = false;
    std::optional<T> value;
};

struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileId&) const = default;
};

struct Owner {
    uid_t real = 0;
    uid_t effective = 0;
    // As the kernel keeps it (its first 15 bytes).
    std::string name;
};

// The machine's processes as the remover sees them. The engine reads /proc;
// a test may hand over one that cannot read what it chooses.
class Processes {
  public:
    virtual ~Processes() = default;
    // False when processes that could use the repository may be out of
    // sight: the engine runs in a PID namespace of its own (a container or
    // a sandbox).
    virtual bool all_in_sight() const;
    virtual std::vector<pid_t> ids() const;
    // Nothing when the process is gone.
    virtual std::optional<Owner> owner(pid_t pid) const;
    virtual Seen<std::vector<FileId>> open_files(pid_t pid, std::string_view name) const;
    virtual Seen<std::filesystem::path> folder(pid_t pid) const;
    virtual Seen<std::vector<std::string>> command_line(pid_t pid) const;
    virtual Seen<std::vector<std::string>> environment(pid_t pid) const;
    // Whether any process at all (of any user, in any namespace) has the
    // file open besides the caller's `fd`, as the kernel tells (a write
    // lease); nothing when it cannot tell (a file system without leases).
    virtual std::optional<bool> open_elsewhere(int fd) const;
};

struct Policy {
    std::chrono::seconds minimum_age = kMinimumAge;
    // Empty: /proc.
    std::shared_ptr<const Processes> processes;
};

// Where a repository's git keeps and does its work.
struct Folders {
    std::filesystem::path git_dir;
    std::filesystem::path common_dir;
    // The main work tree and every linked one.
    std::vector<std::filesystem::path> work_trees;
};

// The folders of the repository whose work tree is `root`, read from its
// git folder (its "commondir" and the common folder's "worktrees").
Folders folders_of(const std::filesystem::path& root, const std::filesystem::path& git_dir);

// A lock file inside one of the git folders: the folder, then the names that
// lead to the file from there.
struct Candidate {
    std::filesystem::path folder;
    std::vector<std::string> names;
};

// The lock file git reports, in its own words, that it could not create
// ("fatal: Unable to create '….lock': File exists."), when it is one of git's
// lock files in the repository's git folders: the index, HEAD and the like,
// the configuration, references. Lines git relays from the remote or that
// name any other place give nothing.
std::optional<Candidate> reported(std::string_view stderr_text, const Folders& folders);

// Removes the candidate when it is a regular file of the engine's own user,
// at least the policy's age, open in no process, and no git process works in
// the repository's work trees or git folders; the lock stays when any of this
// cannot be seen. True when it was removed.
bool remove_if_abandoned(const Candidate& lock, const Folders& folders, const Policy& policy = {});

}  // namespace lumvane::core::stale_lock
