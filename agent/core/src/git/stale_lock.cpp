/*
 * Decides whether a lock file left in a git folder can be deleted, and deletes it. A path comes in
 * from git's error text (reported) or directly (located); both accept it only if it has the shape
 * of one of git's own locks under the git or common folder. settle deletes the lock by itself when
 * nothing speaks against it, and otherwise returns the reason together with the lock's identity.
 * remove_confirmed takes such an identity back and deletes on request, without the age and file
 * system tests. Both work through a folder descriptor and compare the identity again just before
 * unlinking.
 */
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
#include "lock_survey.h"
#include "lock_words.h"

namespace lumvane::core::stale_lock {

namespace fs = std::filesystem;
using lumvane::base::UniqueFd;

namespace {

// Compares whole components, so /a/bc is not inside /a/b. A path equal to the folder does count as
// inside; lock_shape then refuses it, because its relative form is ".".
bool inside(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty()) continue;  // a trailing separator
        if (p == path.end() || *p != *f) return false;
    }
    return true;
}

// Resolves links in the part of the path that exists. If that fails, the path is only tidied as
// text, so there is still something to compare.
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
    // Five is the length of ".lock": "index.lock" has 10 characters and leaves "index".
    std::string_view base = name.substr(0, name.size() - 5);
    for (std::string_view own : {"index", "config", "packed-refs", "shallow"}) {
        if (base == own) return true;
    }
    // all_of is true for an empty range, so without the empty test a file named just ".lock" would
    // pass.
    return !base.empty() && std::all_of(base.begin(), base.end(),
                                        [](char c) { return (c >= 'A' && c <= 'Z') || c == '_'; });
}

// Three names from `from` on means refs, at least one folder and the lock itself, as in
// refs/heads/main.lock.
bool reference_lock(const std::vector<std::string>& names, size_t from) {
    return names.size() >= from + 3 && names[from] == "refs" && names.back().ends_with(".lock");
}

// The places of git's own lock files, relative to a git folder.
bool lock_shape(const std::vector<std::string>& names) {
    for (const auto& name : names) {
        // A ".." could lead out of the git folder once the names are walked one by one, so it is
        // refused before any shape is tried.
        if (name.empty() || name == "." || name == "..") return false;
    }
    if (names.size() == 1) return top_level_lock(names[0]);
    if (reference_lock(names, 0)) return true;
    // A linked work tree keeps its own top-level locks and references: worktrees/w1/index.lock has
    // 3 names, and in worktrees/w1/refs/bisect/bad.lock the reference part starts at index 2.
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
    // An empty folder has no components to compare, so inside() would accept every path.
    if (folder.empty()) return std::nullopt;
    // The folder is tried as spelled and then with its links resolved, since the lock's path may
    // be written either way. The candidate keeps the folder as given; only the names come from the
    // base that matched.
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
    // The message names the configuration file, not its lock, so ".lock" is added: "error: could
    // not lock config file .git/config: File exists" gives ".git/config.lock".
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
    // The search text kAfter begins with ".lock", so the cut stops before it and the ending is put
    // back.
    return std::string(line.substr(start, end - start)) + ".lock";
}

// An inode number is unique only within one device, so both must match.
bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The device, inode and modification time of the file: a lock made again, or
// written to, after the user was shown it is another.
std::string identity_of(const struct stat& st) {
    char text[96];
    // The nanoseconds are padded to nine digits, so 5 s and 40 ns reads 5.000000040 and two
    // different times cannot give the same text.
    std::snprintf(text, sizeof text, "%llu:%llu:%lld.%09ld",
                  static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino),
                  static_cast<long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec);
    return text;
}

// Nothing when the file is dated in the future: its age cannot be known.
std::optional<int64_t> age_of(const struct stat& st) {
    const auto made = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(st.st_mtim.tv_sec) +
            std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    const auto now = std::chrono::system_clock::now();
    if (made > now) return std::nullopt;
    return std::chrono::duration_cast<std::chrono::seconds>(now - made).count();
}

// The lock's folder, walked down from the git folder never through a link: a
// link in the way leads elsewhere.
UniqueFd lock_folder(const Candidate& lock) {
    // The git folder itself may be a link; only the names below it are opened with O_NOFOLLOW. The
    // last name is left to the caller: for refs/heads/main.lock the loop opens refs, then heads. A
    // failed step leaves an invalid descriptor and ends the walk.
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

}  // namespace

fs::path Candidate::path() const {
    fs::path p = folder;
    for (const auto& part : names) p /= part;
    return p;
}

Folders folders_of(const fs::path& root, const fs::path& git_dir) {
    Folders f{git_dir, git_dir, root};
    // With an empty git folder, "commondir" would be looked up in the process's current folder.
    if (git_dir.empty()) return f;
    if (auto common = files::read_regular(git_dir / "commondir")) {
        fs::path shared(std::string(lumvane::base::trim(*common)));
        // A relative entry counts from the git folder: "../.." in /r/.git/worktrees/w1 gives
        // "/r/.git/". The separator left at the end is why inside() skips empty components.
        f.common_dir = (shared.is_absolute() ? shared : git_dir / shared).lexically_normal();
    }
    return f;
}

// The first line naming a lock that fits one of the folders wins; lines naming other paths are
// passed over.
std::optional<Candidate> reported(std::string_view stderr_text, const Folders& folders) {
    for (std::string_view line : lumvane::base::split_lines(stderr_text)) {
        auto name = named_lock(line);
        if (!name || name->find('\n') != std::string::npos) continue;
        fs::path lock(*name);
        if (!lock.is_absolute()) {
            // Without a work tree there is nothing to anchor a relative path to, so the line is
            // skipped.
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

// A verdict with neither a lock nor `removed` means there was nothing to settle: no names, a
// folder that cannot be opened, or no regular file at that place.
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

    // O_NONBLOCK keeps the open from hanging if a FIFO took the name after the fstatat; same_file
    // then notices the swap.
    UniqueFd file(
        ::openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat opened;
    if (!file.valid() || ::fstat(file.get(), &opened) != 0 || !same_file(st, opened)) {
        verdict.why = Hold::Unsure;
        return verdict;
    }
    const Processes& processes = processes_of(policy);
    const std::optional<bool> open = processes.open_elsewhere(file.get());
    // Told that someone has it open, the processes' files are read to say who.
    const Survey seen = survey(processes, folders, own, FileId{st.st_dev, st.st_ino}, name,
                               open.value_or(false) ? std::nullopt : open);
    verdict.processes = seen.seen;
    verdict.opener = seen.opener;
    verdict.pid = seen.unsure;
    verdict.program = seen.unsure > 0 ? processes.name(seen.unsure) : std::string();
    verdict.shared = policy.shared_file_system ? policy.shared_file_system(dir.get())
                                               : !on_local_file_system(dir.get());
    // An unknown age counts as young, so a lock dated in the future is kept.
    const bool young =
        !verdict.lock->age_seconds || *verdict.lock->age_seconds < policy.minimum_age.count();
    // The first reason that applies is the one reported. Deletion is reached only when no opener
    // is known, the survey holds nothing, all processes are in sight, the file system is not
    // shared and the lock is old enough.
    if (open.value_or(false)) {
        verdict.why = Hold::Open;
    } else if (seen.hold) {
        verdict.why = *seen.hold;
    } else if (!processes.all_in_sight()) {
        verdict.why = Hold::Unsure;
    } else if (verdict.shared) {
        verdict.why = Hold::Shared;
    } else if (young) {
        verdict.why = Hold::Young;
    } else {
        struct stat now;
        // The survey takes time, and another git may have made the lock anew meanwhile. The
        // conditions run left to right, so unlinkat happens only if the identity is unchanged.
        if (::fstatat(dir.get(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
            identity_of(now) != identity_of(st) || ::unlinkat(dir.get(), name.c_str(), 0) != 0) {
            verdict.why = Hold::Unsure;
            return verdict;
        }
        std::cerr << "lumvane-agent: quitado el bloqueo abandonado «" << verdict.lock->path
                  << "»: ningún proceso lo usaba (lo dejó un git interrumpido)" << std::endl;
        verdict.lock.reset();
        verdict.removed = true;
    }
    return verdict;
}

// `identity` must be the text settle gave for this lock. A lock that is already gone counts as
// success, since the outcome is the one asked for.
Result<Unit> remove_confirmed(const Candidate& lock, std::string_view identity,
                              const Folders& folders, const OwnRuns* own, const Policy& policy) {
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
    const Survey seen = survey(processes, folders, own, FileId{st.st_dev, st.st_ino}, name, open);
    // Only an opener or a git at work stops a confirmed removal; any other hold from the survey is
    // left to the user's decision.
    if (seen.hold == Hold::Open) return in_use;
    if (seen.hold == Hold::Git) return git_at_work(seen.seen, name);

    struct stat now;
    // Compared a second time because the lock may have been replaced during the survey.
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
