#pragma once
// A lock file that a killed git (or a power cut) left behind blocks every
// later write for good. Only git's own lock files in the repository's git
// folders are ever candidates. One is removed when a write meets it and
// nothing could be using it: no process has it open and no process works
// inside the repository, the engine's own git runs there excepted. Where the
// engine cannot see enough to be sure, the lock stays and the write's error
// names it, so that the user may have it removed once they have seen it;
// never while a git, or what a git started, works in the repository: a git
// waiting on its hook or its editor keeps its lock closed, and would lose
// its work.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/unique_fd.h"
#include "core/error.h"

namespace lumvane::core::stale_lock {

// How old a lock must be before it can count as left behind: a program that
// has just made it may not have settled in yet.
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

// A process's place in the tree: its parent, and when it started (in the
// kernel's clock ticks since boot), which tells it from a later process that
// reuses its id.
struct Lineage {
    pid_t parent = 0;
    unsigned long long started = 0;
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
    // The files it has open that are named `name`.
    virtual Seen<std::vector<FileId>> open_files(pid_t pid, std::string_view name) const;
    virtual Seen<Lineage> lineage(pid_t pid) const;
    // Its working folder, opened as a path only (O_PATH).
    virtual Seen<lumvane::base::UniqueFd> working_folder(pid_t pid) const;
    // Its environment as it was started: NUL-separated "NAME=value" entries.
    virtual Seen<std::string> environment(pid_t pid) const;
    // The mount and PID namespaces, as their links in /proc name them.
    virtual Seen<std::string> mount_namespace(pid_t pid) const;
    virtual Seen<std::string> pid_namespace(pid_t pid) const;
    // The name it gave itself, for the words of an error; empty when unknown.
    virtual std::string name(pid_t pid) const;
    // The file name of the program it runs, links followed; empty when
    // unknown.
    virtual std::string program(pid_t pid) const;
    // Its command line as it was started: NUL-separated arguments.
    virtual Seen<std::string> command(pid_t pid) const;
    // Whether any process at all (of any user, in any namespace) has the
    // file open besides the caller's `fd`, as the kernel tells (a write
    // lease); nothing when it cannot tell (a file system without leases).
    virtual std::optional<bool> open_elsewhere(int fd) const;
};

// The git runs the engine has started and not yet reaped, each with the
// folder it runs in. A write that meets a lock holds the repository's one
// write slot, so the engine's other runs in that repository's folder only
// read (or write the commit graph): they and what they start are no reason
// to keep a lock. A run is registered before any look at the processes can
// take it for another program's: the look waits for the starts in flight
// (`in_once_started`) when it meets a child of the engine it does not know.
// Starts do not wait for each other: a child may take long to start (its
// folder on a network disk that does not answer), and the others go on.
class OwnRuns {
  public:
    struct Run {
        pid_t pid = 0;
        unsigned long long started = 0;
        std::filesystem::path folder;
    };
    // Registered while it lives.
    class Entry {
      public:
        Entry() = default;
        Entry(OwnRuns* runs, unsigned long key) : runs_(runs), key_(key) {}
        Entry(Entry&& other) noexcept
            : runs_(std::exchange(other.runs_, nullptr)), key_(other.key_) {}
        Entry& operator=(Entry&&) = delete;
        ~Entry();

      private:
        OwnRuns* runs_ = nullptr;
        unsigned long key_ = 0;
    };

    // How long a look waits for the starts in flight before it counts the
    // children it does not know as another program's.
    static constexpr std::chrono::seconds kStartsAwaited{5};

    // Starts a child in `folder` with `start` (which answers something that
    // converts to true when the child started, with its `pid()`) and
    // registers it, both while no look at the processes can be between them:
    // the answer, and the entry that keeps the run registered.
    template <class Start>
    auto started(const std::filesystem::path& folder, Start&& start) {
        std::shared_lock<std::shared_timed_mutex> held(starting_);
        auto child = start();
        Entry entry = child ? add(child->pid(), folder) : Entry();
        return std::pair<decltype(child), Entry>(std::move(child), std::move(entry));
    }
    // Registers the child `pid` just started in `folder`; an entry that
    // registers nothing when its start time cannot be read (it then counts
    // as anyone else's process).
    Entry add(pid_t pid, const std::filesystem::path& folder);
    // The runs in `folder` (as the runner was given it).
    std::vector<Run> in(const std::filesystem::path& folder) const;
    // The same, once every start in flight has registered its run; nothing
    // when they take longer than kStartsAwaited.
    std::optional<std::vector<Run>> in_once_started(const std::filesystem::path& folder) const;

  private:
    // Held, shared, from each child's start until it is registered.
    mutable std::shared_timed_mutex starting_;
    mutable std::mutex lock_;
    unsigned long next_ = 0;
    std::map<unsigned long, Run> runs_;
};

struct Policy {
    std::chrono::seconds minimum_age = kMinimumAge;
    // Empty: /proc.
    std::shared_ptr<const Processes> processes;
    // Whether the folder open at the descriptor lies on a file system that
    // other machines may share (NFS, SMB, sshfs…), whose processes are out of
    // sight. Empty: unless its type is one of the machine's local ones.
    std::function<bool(int folder)> shared_file_system;
};

// Whether the folder open at `folder` lies on a file system of a type known
// to be local to this machine (ext4, btrfs, tmpfs…); any other may be shared.
bool on_local_file_system(int folder);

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

    std::filesystem::path path() const;
};

// The lock file git reports, in its own words, that it could not create
// ("fatal: Unable to create '….lock': File exists."), when it is one of git's
// lock files in the repository's git folders: the index, HEAD and the like,
// the configuration, references. Lines git relays from the remote or that
// name any other place give nothing.
std::optional<Candidate> reported(std::string_view stderr_text, const Folders& folders);

// `path` when it names one of git's lock files in the repository's git
// folders.
std::optional<Candidate> located(const std::filesystem::path& path, const Folders& folders);

// Why a lock stays, the strongest reason first.
enum class Hold {
    // It is another user's file.
    Foreign,
    // A process has it open.
    Open,
    // A git, or a process a git started, works inside the repository.
    Git,
    // Another process works inside the repository.
    Inside,
    // The engine cannot see enough to be sure: a process it may not read,
    // one in another mount or PID namespace, or its own PID namespace.
    Unsure,
    // It lies on a file system other machines may share.
    Shared,
    // Younger than the policy's age, or of an age that cannot be known.
    Young,
};

struct Verdict {
    bool removed = false;
    // When the lock is there and stays: what the user is shown, and why.
    std::optional<BlockingLock> lock;
    Hold why = Hold::Unsure;
    // The processes seen having it open or working in the repository: the
    // gits, then what gits started, then the others, each by id.
    std::vector<LockProcess> processes;
    // The process having it open, when one of `processes` is seen to.
    pid_t opener = 0;
    // With Unsure: the process the engine could not judge, when one.
    pid_t pid = 0;
    std::string program;
    // It lies on a file system other machines may share.
    bool shared = false;
};

// Removes the candidate when it is a regular file of the engine's own user,
// at least the policy's age (a file dated in the future has none), on a file
// system of this machine alone, and nothing could be using it: no process
// has it open, and every process of the user can be seen and works outside
// the repository (its work trees and git folders, compared by device and
// inode, so that no bind mount or link hides one) with no GIT_DIR leading
// into it (a hook of a git started with --git-dir from elsewhere), or is a
// run of `own` in the repository's folder, or started by one. Anything else
// keeps the lock.
Verdict settle(const Candidate& lock, const Folders& folders, const OwnRuns* own,
               const Policy& policy = {});

// At most this many processes go with an error; its detail says how many
// more there were.
inline constexpr size_t kProcessesShown = 8;

// The error of a write that met `verdict`'s lock: REPO_BUSY naming the file,
// its age and the processes at work there, with the lock for the user to
// remove unless a process has it open, a git works in the repository, or it
// is another user's. `git_error` is the run's own error.
Error busy(const Verdict& verdict, Error git_error);

// Removes the lock on the user's word, only while it is still the file that
// was shown (`identity`, from the error), a regular file of the engine's
// user, open in no process the engine can see, and no git, nor a process a
// git started, works in the repository (`own`'s runs excepted). A lock
// already gone is no failure.
Result<Unit> remove_confirmed(const Candidate& lock, std::string_view identity,
                              const Folders& folders, const OwnRuns* own,
                              const Policy& policy = {});

}  // namespace lumvane::core::stale_lock
