#include "lock_survey.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string_view>

#include "base/text.h"
#include "base/unique_fd.h"
#include "lock_places.h"

namespace lumvane::core::stale_lock {

namespace fs = std::filesystem;
using lumvane::base::UniqueFd;

namespace {

// The longest way up a process tree that is followed.
constexpr int kLongestAncestry = 4096;
// The longest command line shown, in bytes.
constexpr size_t kCommandBytes = 200;

// How the processes at work are named: the gits first, then what gits
// started (their hooks, editors, filters), then the others.
enum class Kind { Git, StartedByGit, Other };

// The strongest of two reasons to keep a lock.
Hold stronger(std::optional<Hold> held, Hold found) {
    if (!held) return found;
    auto rank = [](Hold h) {
        switch (h) {
            case Hold::Open:
                return 0;
            case Hold::Git:
                return 1;
            case Hold::Inside:
                return 2;
            default:
                return 3;
        }
    };
    return rank(found) < rank(*held) ? found : *held;
}

// git's own programs are "git" and "git-…" (git-upload-pack, a remote
// helper, git-lfs).
bool git_named(std::string_view name) {
    return name == "git" || name.starts_with("git-");
}

// The arguments joined by single spaces, as they can be shown, cut on a
// character's boundary to at most kCommandBytes.
std::string shown_command(std::string_view arguments) {
    // Each argument ends with a NUL.
    if (arguments.ends_with('\0')) arguments.remove_suffix(1);
    std::string joined(arguments);
    std::replace(joined.begin(), joined.end(), '\0', ' ');
    std::string text = lumvane::base::displayable(joined);
    if (text.size() > kCommandBytes) {
        size_t cut = kCommandBytes;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        text.resize(cut);
    }
    return text;
}

// Whether a process is one of the engine's own runs in the repository's
// folder, or was started by one. A child of the engine that is not a known
// run may be one whose start is in flight: the runs are read again once the
// starts have registered them.
class OwnLookup {
  public:
    OwnLookup(const Processes& processes, const OwnRuns* own, fs::path folder)
        : processes_(processes),
          own_(own),
          folder_(std::move(folder)),
          runs_(own ? own->in(folder_) : std::vector<OwnRuns::Run>{}) {}

    bool covers(pid_t pid) {
        if (!own_) return false;
        bool unknown_child = false;
        if (walk(pid, unknown_child)) return true;
        if (!unknown_child || reread_) return false;
        reread_ = true;
        // A start that does not end in time: its child stays another's.
        auto started = own_->in_once_started(folder_);
        if (!started) return false;
        runs_ = std::move(*started);
        return walk(pid, unknown_child);
    }

  private:
    bool walk(pid_t pid, bool& unknown_child) const {
        const pid_t self = ::getpid();
        for (int depth = 0; depth < kLongestAncestry && pid > 1; ++depth) {
            auto lineage = processes_.lineage(pid);
            if (!lineage.value) return false;
            for (const auto& run : runs_) {
                if (run.pid == pid && run.started == lineage.value->started) return true;
            }
            if (lineage.value->parent == self) {
                unknown_child = true;
                return false;
            }
            pid = lineage.value->parent;
        }
        return false;
    }

    const Processes& processes_;
    const OwnRuns* own_;
    const fs::path folder_;
    std::vector<OwnRuns::Run> runs_;
    bool reread_ = false;
};

// Whether a process is a git, by the name it gave itself or the program it
// runs (a link named otherwise leads there), or was started by one. A copy
// of git under another name, or one started through the dynamic loader, is
// not told: its lock is offered, asking first, as for any other program.
class GitLookup {
  public:
    explicit GitLookup(const Processes& processes) : processes_(processes) {}

    Kind kind(pid_t pid) {
        if (is_git(pid)) return Kind::Git;
        const pid_t self = ::getpid();
        for (int depth = 0; depth < kLongestAncestry; ++depth) {
            auto lineage = processes_.lineage(pid);
            if (!lineage.value) break;
            pid = lineage.value->parent;
            // Nothing above the engine, or the first process, was started for
            // the repository.
            if (pid <= 1 || pid == self) break;
            if (is_git(pid)) return Kind::StartedByGit;
        }
        return Kind::Other;
    }

  private:
    bool is_git(pid_t pid) {
        auto known = gits_.find(pid);
        if (known != gits_.end()) return known->second;
        const bool git = git_named(processes_.name(pid)) || git_named(processes_.program(pid));
        gits_.emplace(pid, git);
        return git;
    }

    const Processes& processes_;
    std::map<pid_t, bool> gits_;
};

// What keeps the lock among the processes, judged one by one.
class Search {
  public:
    Search(const Processes& processes, const Folders& folders, const OwnRuns* own,
           const FileId& lock, std::string name, std::optional<bool> open)
        : processes_(processes),
          places_(RepositoryPlaces::of(folders)),
          own_(processes, own, folders.work_tree),
          gits_(processes),
          lock_(lock),
          name_(std::move(name)),
          lease_(open) {}

    Survey run() {
        Survey result;
        const pid_t self = ::getpid();
        const Seen<std::string> mounts = processes_.mount_namespace(self);
        const Seen<std::string> pids = processes_.pid_namespace(self);
        // Without its own namespaces the engine cannot tell where any
        // process works; who has the file open it still can.
        const std::optional<std::pair<std::string, std::string>> spaces =
            mounts.value && pids.value
                ? std::make_optional(std::make_pair(*mounts.value, *pids.value))
                : std::nullopt;
        if (!spaces) result.hold = Hold::Unsure;
        const uid_t me = ::geteuid();
        std::vector<std::pair<Kind, LockProcess>> found;
        for (pid_t pid : processes_.ids()) {
            if (pid == self) continue;
            auto owner = processes_.owner(pid);
            // Other users' processes cannot be looked at; the lock is the
            // engine's user's file.
            if (!owner || (owner->real != me && owner->effective != me)) continue;
            const std::optional<Hold> hold = judge(pid, spaces);
            if (!hold) continue;
            if (*hold == Hold::Unsure) {
                if (result.unsure == 0) result.unsure = pid;
                result.hold = stronger(result.hold, Hold::Unsure);
                continue;
            }
            const Seen<std::string> arguments = processes_.command(pid);
            LockProcess seen{pid, processes_.name(pid), shown_command(arguments.value.value_or("")),
                             false};
            const Kind kind = gits_.kind(pid);
            seen.git = kind != Kind::Other;
            if (*hold == Hold::Open && result.opener == 0) result.opener = pid;
            result.hold = stronger(result.hold, *hold == Hold::Open ? Hold::Open
                                                : seen.git          ? Hold::Git
                                                                    : Hold::Inside);
            found.emplace_back(kind, std::move(seen));
        }
        std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
            return a.first != b.first ? a.first < b.first : a.second.pid < b.second.pid;
        });
        for (auto& [kind, seen] : found) result.seen.push_back(std::move(seen));
        return result;
    }

  private:
    // Why `pid` keeps the lock: Open, Inside or Unsure; nothing when it does
    // not. `spaces`: the engine's own mount and PID namespaces.
    std::optional<Hold> judge(pid_t pid,
                              const std::optional<std::pair<std::string, std::string>>& spaces) {
        // Where the kernel has said that nobody has the file open, a process's
        // files need no looking at.
        if (!lease_.has_value()) {
            auto files = processes_.open_files(pid, name_);
            if (files.gone) return std::nullopt;
            if (!files.value) return Hold::Unsure;
            if (std::find(files.value->begin(), files.value->end(), lock_) != files.value->end()) {
                return Hold::Open;
            }
        }
        if (!spaces) return Hold::Unsure;
        auto space = processes_.mount_namespace(pid);
        if (space.gone) return std::nullopt;
        if (!space.value || *space.value != spaces->first) return Hold::Unsure;
        auto pid_space = processes_.pid_namespace(pid);
        if (pid_space.gone) return std::nullopt;
        if (!pid_space.value || *pid_space.value != spaces->second) return Hold::Unsure;
        auto cwd = processes_.working_folder(pid);
        // A process that has ended, or a kernel thread, works nowhere.
        if (cwd.gone) return std::nullopt;
        if (!cwd.value) return Hold::Unsure;
        Where where = places_.where(cwd.value->get());
        if (where == Where::Outside) {
            auto environment = processes_.environment(pid);
            if (environment.gone) return std::nullopt;
            if (!environment.value) return Hold::Unsure;
            where = git_dir_place(*environment.value, cwd.value->get());
        }
        switch (where) {
            case Where::Outside:
                return std::nullopt;
            case Where::Unknown:
                return Hold::Unsure;
            case Where::Inside:
                if (own_.covers(pid)) return std::nullopt;
                return Hold::Inside;
        }
        return Hold::Unsure;
    }

    // Where the GIT_DIR of `environment` leads, a relative one from the
    // process's working folder `cwd`; Outside when it leads nowhere.
    Where git_dir_place(std::string_view environment, int cwd) const {
        for (size_t at = 0; at < environment.size();) {
            size_t end = environment.find('\0', at);
            if (end == std::string_view::npos) end = environment.size();
            std::string_view entry = environment.substr(at, end - at);
            at = end + 1;
            if (!entry.starts_with("GIT_DIR=")) continue;
            const std::string dir(entry.substr(8));
            if (dir.empty()) continue;
            UniqueFd fd(::openat(cwd, dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (!fd.valid()) continue;
            const Where where = places_.where(fd.get());
            if (where != Where::Outside) return where;
        }
        return Where::Outside;
    }

    const Processes& processes_;
    const RepositoryPlaces places_;
    OwnLookup own_;
    GitLookup gits_;
    const FileId lock_;
    const std::string name_;
    const std::optional<bool> lease_;
};

}  // namespace

Survey survey(const Processes& processes, const Folders& folders, const OwnRuns* own,
              const FileId& lock, const std::string& name, std::optional<bool> open) {
    return Search(processes, folders, own, lock, name, open).run();
}

}  // namespace lumvane::core::stale_lock
