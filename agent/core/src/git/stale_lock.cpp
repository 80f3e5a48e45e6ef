#include "core/git/stale_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <set>
#include <string>
#include <system_error>

#include "base/text.h"
#include "core/git/files.h"
#include "lock_places.h"

namespace lumvane::core::stale_lock {

namespace fs = std::filesystem;
using lumvane::base::UniqueFd;

namespace {

bool inside(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty()) continue;  // a trailing separator
        if (p == path.end() || *p != *f) return false;
    }
    return true;
}

fs::path real(const fs::path& p) {
    std::error_code ec;
    fs::path r = fs::weakly_canonical(p, ec);
    return ec ? p.lexically_normal() : r;
}

// The lock files git makes at the top of a git folder: the index, the
// configuration, the packed references, the shallow list and the
// all-capitals references (HEAD, ORIG_HEAD, MERGE_HEAD…).
bool top_level_lock(std::string_view name) {
    if (!name.ends_with(".lock")) return false;
    std::string_view base = name.substr(0, name.size() - 5);
    for (std::string_view own : {"index", "config", "packed-refs", "shallow"}) {
        if (base == own) return true;
    }
    return !base.empty() && std::all_of(base.begin(), base.end(),
                                        [](char c) { return (c >= 'A' && c <= 'Z') || c == '_'; });
}

bool reference_lock(const std::vector<std::string>& names, size_t from) {
    return names.size() >= from + 3 && names[from] == "refs" && names.back().ends_with(".lock");
}

// The places of git's own lock files, relative to a git folder.
bool lock_shape(const std::vector<std::string>& names) {
    for (const auto& name : names) {
        if (name.empty() || name == "." || name == "..") return false;
    }
    if (names.size() == 1) return top_level_lock(names[0]);
    if (reference_lock(names, 0)) return true;
    if (names.front() == "worktrees" && names.size() >= 3) {
        return (names.size() == 3 && top_level_lock(names[2])) || reference_lock(names, 2);
    }
    static const std::vector<std::vector<std::string>> kObjectLocks = {
        {"objects", "info", "commit-graph.lock"},
        {"objects", "info", "commit-graphs", "commit-graph-chain.lock"},
        {"objects", "pack", "multi-pack-index.lock"},
    };
    return std::find(kObjectLocks.begin(), kObjectLocks.end(), names) != kObjectLocks.end();
}

std::optional<Candidate> within(const fs::path& lock, const fs::path& folder) {
    if (folder.empty()) return std::nullopt;
    for (const fs::path& base : {folder.lexically_normal(), real(folder)}) {
        if (!inside(lock, base)) continue;
        Candidate c{folder, {}};
        for (const auto& part : lock.lexically_relative(base)) c.names.push_back(part.string());
        if (lock_shape(c.names)) return c;
    }
    return std::nullopt;
}

std::optional<Candidate> in_git_folders(const fs::path& lock, const Folders& folders) {
    for (const fs::path& folder : {folders.git_dir, folders.common_dir}) {
        if (auto c = within(lock, folder)) return c;
    }
    return std::nullopt;
}

// The lock file named in git's own "Unable to create '….lock': File exists.",
// or in "could not lock config file …: File exists" (a configuration write,
// such as the upstream a push sets, that met the configuration's lock).
std::optional<std::string> named_lock(std::string_view line) {
    if (!line.starts_with("fatal: ") && !line.starts_with("error: ")) return std::nullopt;
    constexpr std::string_view kConfigBefore = "error: could not lock config file ";
    constexpr std::string_view kConfigAfter = ": File exists";
    if (line.starts_with(kConfigBefore) && line.ends_with(kConfigAfter)) {
        const std::string_view file = line.substr(
            kConfigBefore.size(), line.size() - kConfigBefore.size() - kConfigAfter.size());
        if (file.empty()) return std::nullopt;
        return std::string(file) + ".lock";
    }
    constexpr std::string_view kBefore = "Unable to create '";
    constexpr std::string_view kAfter = ".lock': File exists";
    size_t at = line.find(kBefore);
    if (at == std::string_view::npos) return std::nullopt;
    size_t start = at + kBefore.size();
    size_t end = line.find(kAfter, start);
    if (end == std::string_view::npos) return std::nullopt;
    return std::string(line.substr(start, end - start)) + ".lock";
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The device, inode and modification time of the file: a lock made again, or
// written to, after the user was shown it is another.
std::string identity_of(const struct stat& st) {
    char text[96];
    std::snprintf(text, sizeof text, "%llu:%llu:%lld.%09ld",
                  static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino),
                  static_cast<long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec);
    return text;
}

int64_t age_of(const struct stat& st) {
    const auto made = std::chrono::system_clock::from_time_t(st.st_mtim.tv_sec);
    const auto age =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now() - made);
    return std::max<int64_t>(0, age.count());
}

// "hace 3 minutos": the age in the largest whole unit.
std::string age_words(int64_t seconds) {
    struct Unit {
        int64_t size;
        const char* one;
        const char* many;
    };
    static const Unit kUnits[] = {{86400, "día", "días"},
                                  {3600, "hora", "horas"},
                                  {60, "minuto", "minutos"},
                                  {1, "segundo", "segundos"}};
    for (const Unit& unit : kUnits) {
        const int64_t count = seconds / unit.size;
        if (count >= 1 || unit.size == 1) {
            return "hace " + std::to_string(count) + " " + (count == 1 ? unit.one : unit.many);
        }
    }
    return {};
}

// The lock's folder, walked down from the git folder never through a link: a
// link in the way leads elsewhere.
UniqueFd lock_folder(const Candidate& lock) {
    UniqueFd dir(::open(lock.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (size_t i = 0; dir.valid() && i + 1 < lock.names.size(); ++i) {
        dir.reset(::openat(dir.get(), lock.names[i].c_str(),
                           O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return dir;
}

const Processes& processes_of(const Policy& policy) {
    static const Processes kProc;
    return policy.processes ? *policy.processes : kProc;
}

// A process of the engine's user, among those it can look at, that has the
// file open.
std::optional<pid_t> seen_open(const Processes& processes, const FileId& id,
                               const std::string& name) {
    const uid_t me = ::geteuid();
    for (pid_t pid : processes.ids()) {
        if (pid == ::getpid()) continue;
        auto owner = processes.owner(pid);
        if (!owner || (owner->real != me && owner->effective != me)) continue;
        auto files = processes.open_files(pid, name);
        if (!files.value) continue;
        if (std::find(files.value->begin(), files.value->end(), id) != files.value->end()) {
            return pid;
        }
    }
    return std::nullopt;
}

// Whether `pid` is a run of `own` or was started by one.
bool started_by(const Processes& processes, pid_t pid, const std::vector<OwnRuns::Run>& own) {
    if (own.empty()) return false;
    for (int depth = 0; depth < 4096 && pid > 1; ++depth) {
        auto lineage = processes.lineage(pid);
        if (!lineage.value) return false;
        for (const auto& run : own) {
            if (run.pid == pid && run.started == lineage.value->started) return true;
        }
        pid = lineage.value->parent;
    }
    return false;
}

// What keeps the lock among the processes, judged one by one.
class Search {
  public:
    Search(const Processes& processes, const Folders& folders, const OwnRuns* own,
           const FileId& lock, std::string name, std::optional<bool> open)
        : processes_(processes),
          places_(RepositoryPlaces::of(folders)),
          own_(own ? own->in(folders.work_tree) : std::vector<OwnRuns::Run>{}),
          lock_(lock),
          name_(std::move(name)),
          lease_(open) {}

    // Fills `verdict` with the first reason to keep the lock; false when
    // there is none.
    bool keeps(Verdict& verdict) {
        const pid_t self = ::getpid();
        const Seen<std::string> mounts = processes_.mount_namespace(self);
        const Seen<std::string> pids = processes_.pid_namespace(self);
        if (!mounts.value || !pids.value) return keep(verdict, Hold::Unsure, 0);
        const uid_t me = ::geteuid();
        bool found = false;
        for (pid_t pid : processes_.ids()) {
            if (pid == self) continue;
            auto owner = processes_.owner(pid);
            // Other users' processes cannot be looked at; the lock is the
            // engine's user's file.
            if (!owner || (owner->real != me && owner->effective != me)) continue;
            const std::optional<Hold> hold = judge(pid, *mounts.value, *pids.value);
            if (hold == Hold::Open) return keep(verdict, *hold, pid);
            if (hold && !found) {
                found = keep(verdict, *hold, pid);
                // Only a process that has it open could still say more, and
                // the kernel already said none has.
                if (lease_.has_value()) return true;
            }
        }
        return found;
    }

  private:
    bool keep(Verdict& verdict, Hold why, pid_t pid) {
        verdict.why = why;
        verdict.pid = pid;
        verdict.program = pid > 0 ? processes_.name(pid) : std::string();
        return true;
    }

    // Why `pid` keeps the lock; nothing when it does not.
    std::optional<Hold> judge(pid_t pid, const std::string& mounts, const std::string& pids) {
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
        auto space = processes_.mount_namespace(pid);
        if (space.gone) return std::nullopt;
        if (!space.value || *space.value != mounts) return Hold::Unsure;
        auto pid_space = processes_.pid_namespace(pid);
        if (pid_space.gone) return std::nullopt;
        if (!pid_space.value || *pid_space.value != pids) return Hold::Unsure;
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
                if (started_by(processes_, pid, own_)) return std::nullopt;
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
    const std::vector<OwnRuns::Run> own_;
    const FileId lock_;
    const std::string name_;
    const std::optional<bool> lease_;
};

}  // namespace

fs::path Candidate::path() const {
    fs::path p = folder;
    for (const auto& part : names) p /= part;
    return p;
}

Folders folders_of(const fs::path& root, const fs::path& git_dir) {
    Folders f{git_dir, git_dir, root};
    if (git_dir.empty()) return f;
    if (auto common = files::read_regular(git_dir / "commondir")) {
        fs::path shared(std::string(lumvane::base::trim(*common)));
        f.common_dir = (shared.is_absolute() ? shared : git_dir / shared).lexically_normal();
    }
    return f;
}

std::optional<Candidate> reported(std::string_view stderr_text, const Folders& folders) {
    for (std::string_view line : lumvane::base::split_lines(stderr_text)) {
        auto name = named_lock(line);
        if (!name || name->find('\n') != std::string::npos) continue;
        fs::path lock(*name);
        if (!lock.is_absolute()) {
            if (folders.work_tree.empty()) continue;
            lock = folders.work_tree / lock;
        }
        if (auto c = in_git_folders(lock.lexically_normal(), folders)) return c;
    }
    return std::nullopt;
}

std::optional<Candidate> located(const fs::path& path, const Folders& folders) {
    if (!path.is_absolute()) return std::nullopt;
    return in_git_folders(path.lexically_normal(), folders);
}

Verdict settle(const Candidate& lock, const Folders& folders, const OwnRuns* own,
               const Policy& policy) {
    Verdict verdict;
    if (lock.names.empty()) return verdict;
    UniqueFd dir = lock_folder(lock);
    if (!dir.valid()) return verdict;
    const std::string& name = lock.names.back();

    struct stat st;
    if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
        return verdict;
    }
    verdict.lock =
        BlockingLock{lumvane::base::lossy_utf8_path(lock.path()), age_of(st), identity_of(st)};
    if (st.st_uid != ::geteuid()) {
        verdict.why = Hold::Foreign;
        return verdict;
    }
    if (verdict.lock->age_seconds < policy.minimum_age.count()) {
        verdict.why = Hold::Young;
        return verdict;
    }

    UniqueFd file(
        ::openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat opened;
    if (!file.valid() || ::fstat(file.get(), &opened) != 0 || !same_file(st, opened)) {
        verdict.why = Hold::Unsure;
        return verdict;
    }
    const Processes& processes = processes_of(policy);
    const std::optional<bool> open = processes.open_elsewhere(file.get());
    if (open.value_or(false)) {
        verdict.why = Hold::Open;
        return verdict;
    }
    if (!processes.all_in_sight()) {
        verdict.why = Hold::Unsure;
        return verdict;
    }
    Search search(processes, folders, own, FileId{st.st_dev, st.st_ino}, name, open);
    if (search.keeps(verdict)) return verdict;

    struct stat now;
    if (::fstatat(dir.get(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
        identity_of(now) != identity_of(st) || ::unlinkat(dir.get(), name.c_str(), 0) != 0) {
        verdict.why = Hold::Unsure;
        return verdict;
    }
    std::cerr << "lumvane-agent: quitado el bloqueo abandonado «" << verdict.lock->path
              << "»: ningún proceso lo usaba (lo dejó un git interrumpido)" << std::endl;
    verdict.lock.reset();
    verdict.removed = true;
    return verdict;
}

Error busy(const Verdict& verdict, Error git_error) {
    if (!verdict.lock) return git_error;
    const BlockingLock& lock = *verdict.lock;
    const std::string name = fs::path(lock.path).filename().string();
    const std::string who =
        verdict.program.empty()
            ? std::string("Un programa")
            : lumvane::base::format("«{}» (proceso {})",
                                    {verdict.program, std::to_string(verdict.pid)});
    std::string detail = lumvane::base::format("El archivo de bloqueo «{}» se creó {}.",
                                               {lock.path, age_words(lock.age_seconds)});
    switch (verdict.why) {
        case Hold::Foreign:
            detail += " Es de otro usuario.";
            break;
        case Hold::Young:
            break;
        case Hold::Open:
            detail += " " + who + " lo tiene abierto.";
            break;
        case Hold::Inside:
            detail += " " + who + " está trabajando en la carpeta del repositorio.";
            break;
        case Hold::Unsure:
            detail += verdict.program.empty()
                          ? std::string(
                                " Lumvane no puede ver todos los programas que podrían "
                                "estar usándolo.")
                          : " Lumvane no puede ver si " + who + " lo está usando.";
            break;
    }
    if (git_error.detail && !git_error.detail->empty()) detail += "\n\n" + *git_error.detail;
    Error error = Error::make(ErrorCode::RepoBusy,
                              lumvane::base::format("Otro programa está usando el repositorio "
                                                    "({}). Espera a que termine e inténtalo de "
                                                    "nuevo.",
                                                    {name}))
                      .with_detail(std::move(detail));
    // Neither a file that a process has open nor another user's is offered
    // for removal.
    if (verdict.why != Hold::Open && verdict.why != Hold::Foreign) error.lock = lock;
    return error;
}

Result<Unit> remove_confirmed(const Candidate& lock, std::string_view identity,
                              const Policy& policy) {
    if (lock.names.empty()) return Error::make(ErrorCode::InvalidParams, "Falta el archivo.");
    const std::string& name = lock.names.back();
    const Error not_a_lock = Error::make(
        ErrorCode::InvalidParams,
        lumvane::base::format("«{}» no es un archivo de bloqueo que Lumvane pueda quitar.",
                              {lumvane::base::lossy_utf8_path(lock.path())}));
    const Error changed = Error::make(
        ErrorCode::RepoBusy,
        lumvane::base::format("El archivo de bloqueo ({}) ha cambiado desde que se mostró: otro "
                              "programa lo está usando. No se ha quitado.",
                              {lumvane::base::lossy_utf8(name)}));
    const Error in_use = Error::make(
        ErrorCode::RepoBusy,
        lumvane::base::format("Un programa tiene abierto el archivo de bloqueo ({}). No se ha "
                              "quitado: espera a que termine.",
                              {lumvane::base::lossy_utf8(name)}));

    UniqueFd dir = lock_folder(lock);
    if (!dir.valid()) {
        if (errno == ENOENT) return Unit{};
        return not_a_lock;
    }
    struct stat st;
    if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return Unit{};
        return not_a_lock;
    }
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return not_a_lock;
    if (identity_of(st) != identity) return changed;

    UniqueFd file(
        ::openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat opened;
    if (!file.valid() || ::fstat(file.get(), &opened) != 0 || !same_file(st, opened)) {
        return changed;
    }
    const Processes& processes = processes_of(policy);
    const std::optional<bool> open = processes.open_elsewhere(file.get());
    if (open.value_or(false)) return in_use;
    if (!open && seen_open(processes, FileId{st.st_dev, st.st_ino}, name)) return in_use;

    struct stat now;
    if (::fstatat(dir.get(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
        identity_of(now) != identity) {
        return changed;
    }
    if (::unlinkat(dir.get(), name.c_str(), 0) != 0) {
        if (errno == ENOENT) return Unit{};
        return Error::io(std::error_code(errno, std::generic_category()));
    }
    std::cerr << "lumvane-agent: quitado el bloqueo «"
              << lumvane::base::lossy_utf8_path(lock.path()) << "» a petición del usuario"
              << std::endl;
    return Unit{};
}

}  // namespace lumvane::core::stale_lock
