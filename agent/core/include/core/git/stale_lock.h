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
};

// The program a process runs, as the kernel keeps it: its file's name (the
// name the path it was started through led to) and the file itself.
struct Program {
    std::string name;
    FileId file;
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
    // Gone, too, for a process that runs no program: a kernel thread.
    virtual Seen<Program> program(pid_t pid) const;
    // The mount namespace, as its link in /proc names it.
    virtual Seen<std::string> mount_namespace(pid_t pid) const;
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
    // Where git's relative lock paths start from.
    std::filesystem::path work_tree;
};

// The folders of the repository whose work tree is `root`, read from its
// git folder (its "commondir").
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
// at least the policy's age, and open in no process, and only while no
// process of that user runs git anywhere (found by the program it runs, and
// `git_program`'s file under any name), none runs in another mount namespace,
// and every one of them can be looked at; the lock stays when any of this
// cannot be seen. A git's lock may be closed while that git still works (a
// commit running its hook), and where a git works cannot be told from its
// paths: a bind mount, another mount namespace or a gitfile leads any folder
// to the repository. True when it was removed.
bool remove_if_abandoned(const Candidate& lock, const std::filesystem::path& git_program,
                         const Policy& policy = {});

}  // namespace lumvane::core::stale_lock
