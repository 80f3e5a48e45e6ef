#include "core/git/discard.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>
#include <unordered_set>

#include "base/parallel.h"
#include "base/text.h"
#include "core/git/command.h"
#include "core/git/exact_paths.h"
#include "core/git/files.h"
#include "fields.h"

namespace lumvane::core::discard {

namespace fs = std::filesystem;

namespace {

Result<Plan> classify(const RepoStatus& st, const std::vector<std::string>& paths) {
    Plan plan;
    const EntryIndex entries(st);
    for (const auto& path : paths) {
        const FileChange* f = entries.find(path);
        if (!f) continue;
        if (f->conflicted) {
            return Error::make(ErrorCode::InvalidParams, conflicted_message(path));
        }
        if (f->staged && f->staged != ChangeKind::Deleted && f->unstaged) {
            plan.prepared.push_back(path);
        }
        if (is_new(*f)) {
            plan.remove.push_back(path);
        } else if (f->staged == ChangeKind::Renamed || f->staged == ChangeKind::Copied) {
            plan.remove.push_back(path);
            if (f->orig_path) plan.restore.push_back(*f->orig_path);
        } else {
            plan.restore.push_back(path);
        }
    }
    return plan;
}

// A restore is forced: git clears whatever else stands where the file goes.
// That content is nobody's chosen change, so such a restore is refused.
Result<Unit> nothing_in_the_way(const fs::path& root, const std::string& rel,
                                std::unordered_set<std::string>& folders) {
    using lumvane::base::format;
    auto obstacle = files::in_the_way(
        root, rel, [&](const std::string& p) { return p == rel; }, &folders);
    if (!obstacle) return Unit{};
    if (*obstacle == rel || obstacle->starts_with(rel + "/")) {
        return Error::make(ErrorCode::InvalidParams,
                           format("No se puede restaurar «{}»: ahora hay una carpeta con archivos "
                                  "en su lugar. Muévela o elimínala antes.",
                                  {rel}));
    }
    return Error::make(ErrorCode::InvalidParams,
                       format("No se puede restaurar «{}»: «{}» ocupa el lugar de su carpeta. "
                              "Muévelo o elimínalo antes.",
                              {rel, *obstacle}));
}

// Removes the folders that `rel` leaves empty, deepest first, never the root.
void prune_empty_parents(const fs::path& root, const fs::path& rel) {
    for (fs::path folder = rel.parent_path(); !folder.empty(); folder = folder.parent_path()) {
        if (::rmdir((root / folder).c_str()) != 0) return;
    }
}

Result<Unit> delete_new_file(const fs::path& root, const std::string& rel) {
    fs::path working = root / rel;
    std::error_code ec;
    bool is_link = fs::is_symlink(fs::symlink_status(working, ec));
    if (!is_link && !fs::is_regular_file(working, ec)) return Unit{};
    // A link is removed itself, never what it points to.
    if (!fs::remove(working, ec) && ec) return Error::io(ec);
    prune_empty_parents(root, rel);
    return Unit{};
}

// A restored file is written anew by git, with the umask's permission bits
// and only the executable bit that git tracks: a private file (0600) would
// come back readable by everyone.
struct KeptMode {
    std::string rel;
    mode_t mode;
};

std::vector<KeptMode> modes_before(const fs::path& root, const std::vector<std::string>& paths) {
    // 0 for anything but a regular file (whose bits are never all clear
    // together with its type).
    std::vector<mode_t> modes(paths.size());
    lumvane::base::in_parts(paths.size(), [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            struct stat st;
            if (::lstat((root / paths[i]).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                modes[i] = st.st_mode;
            }
        }
    });
    std::vector<KeptMode> kept;
    for (size_t i = 0; i < paths.size(); ++i) {
        if (modes[i] != 0) kept.push_back({paths[i], modes[i] & 07777});
    }
    return kept;
}

// The bits the file had, with the executable bit as git restored it (given
// to whoever may read the file).
void put_back_modes(const fs::path& root, const std::vector<KeptMode>& kept) {
    lumvane::base::in_parts(kept.size(), [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            const auto& [rel, before] = kept[i];
            const fs::path file = root / rel;
            struct stat st;
            if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            const mode_t now = st.st_mode & 07777;
            const mode_t exec = (now & S_IXUSR) ? (before & 0444) >> 2 : 0;
            const mode_t wanted = (before & 0666) | exec;
            if (wanted != now) (void)::chmod(file.c_str(), wanted);
        }
    });
}

Result<Unit> done(Result<Output> run) {
    if (!run) return std::move(run).error();
    return Unit{};
}

// Many files go back to HEAD by name: their HEAD entries, from one listing of
// its tree, into the index, then those entries into the working tree. Paths
// that are not files of HEAD (a submodule, a folder, a name HEAD lacks) go
// through "git checkout", which reads them as it always did.
Result<Unit> restore_many(const Repo& repo, const std::vector<std::string>& paths) {
    auto tree = exact::run_as(repo, "checkout", {"ls-tree", "-r", "-z", "--full-tree", "HEAD"});
    if (!tree) return std::move(tree).error();
    std::unordered_set<std::string_view> wanted(paths.begin(), paths.end());
    std::unordered_set<std::string_view> found;
    std::string entries, names;
    // "<mode> <type> <object>\t<path>", which --index-info reads as it is.
    for (std::string_view record : fields::non_empty_pieces(tree->stdout_bytes, '\0')) {
        size_t tab = record.find('\t');
        if (tab == std::string_view::npos || record.starts_with("160000 ")) continue;
        std::string_view path = record.substr(tab + 1);
        if (!wanted.contains(path) || !found.insert(path).second) continue;
        entries.append(record).push_back('\0');
        names.append(path).push_back('\0');
    }
    std::vector<std::string> by_pathspec;
    for (const auto& path : paths) {
        if (!found.contains(path)) by_pathspec.push_back(path);
    }
    if (!by_pathspec.empty()) {
        LV_TRY(done(exact::run_on_paths_at(repo, {"checkout"}, "HEAD", by_pathspec)));
    }
    if (entries.empty()) return Unit{};
    LV_TRY(done(exact::run_as(repo, "checkout", {"update-index", "-z", "--index-info"}, entries)));
    // -f: whatever stands where a file goes is cleared, as "git checkout"
    // does (plan() refused anything worth keeping); -u: the index learns the
    // written files' dates.
    return done(
        exact::run_as(repo, "checkout", {"checkout-index", "-f", "-u", "-z", "--stdin"}, names));
}

Result<Unit> restore_from_head(const Repo& repo, const std::vector<std::string>& paths) {
    if (paths.size() > exact::kFewPaths && repo.head()) return restore_many(repo, paths);
    return done(exact::run_on_paths_at(repo, {"checkout"}, "HEAD", paths));
}

// Takes the new files out of the index, tolerating paths never in it.
Result<Unit> drop_from_index(const Repo& repo, const std::vector<std::string>& paths) {
    const std::vector<std::string> rm = {"rm", "--cached", "-q", "-f", "--ignore-unmatch"};
    // Many leave by name; a path that holds index entries below it goes
    // through "git rm", which refuses a folder as it always did.
    if (paths.size() > exact::kFewPaths) return exact::remove_from_index(repo, rm, paths, false);
    return done(repo.run_on_paths(rm, paths));
}

// The first folder on the way to `rel` that is a symbolic link. `folders`
// holds the folders already known to be none.
std::optional<std::string> link_on_the_way(const fs::path& root, std::string_view rel,
                                           std::unordered_set<std::string>& folders) {
    std::string folder;
    for (size_t slash = rel.find('/'), start = 0; slash != std::string_view::npos;
         start = slash + 1, slash = rel.find('/', start)) {
        const std::string_view part = rel.substr(start, slash - start);
        if (part.empty() || part == ".") continue;
        if (!folder.empty()) folder.push_back('/');
        folder.append(part);
        if (folders.contains(folder)) continue;
        struct stat st;
        // Nothing there: nothing lies behind it either.
        if (::lstat((root / folder).c_str(), &st) != 0) return std::nullopt;
        if (S_ISLNK(st.st_mode)) return folder;
        folders.insert(folder);
    }
    return std::nullopt;
}

}  // namespace

Result<Unit> check_paths(const Repo& repo, const std::vector<std::string>& paths,
                         const RepoStatus& st) {
    LV_TRY(security::validate_paths(paths));
    LV_TRY(status::refuse_unreadable(st, paths));
    std::unordered_set<std::string> folders;
    for (const auto& path : paths) {
        if (auto link = link_on_the_way(repo.root, path, folders)) {
            return Error::make(ErrorCode::InvalidParams,
                               lumvane::base::format(
                                   "No se puede descartar «{}»: «{}» es un enlace a otra carpeta.",
                                   {path, *link}));
        }
    }
    return Unit{};
}

EntryIndex::EntryIndex(const RepoStatus& st) {
    by_path_.reserve(st.files.size());
    // emplace keeps the first entry of a path.
    for (const auto& f : st.files) by_path_.emplace(f.path, &f);
}

const FileChange* EntryIndex::find(std::string_view path) const {
    auto it = by_path_.find(path);
    return it == by_path_.end() ? nullptr : it->second;
}

bool is_new(const FileChange& f) {
    return f.unstaged == ChangeKind::Untracked || f.staged == ChangeKind::Added;
}

std::string conflicted_message(const std::string& path) {
    return lumvane::base::format("«{}» tiene conflictos; resuélvelo desde Conflictos.", {path});
}

std::vector<std::string> Plan::touched(const std::vector<std::string>& requested) const {
    std::vector<std::string> out = requested;
    std::unordered_set<std::string_view> listed(requested.begin(), requested.end());
    for (const auto& path : restore) {
        if (listed.insert(path).second) out.push_back(path);
    }
    return out;
}

Result<Plan> plan(const Repo& repo, const std::vector<std::string>& paths) {
    LV_TRY(security::validate_paths(paths));
    auto st = status::status(repo);
    if (!st) return std::move(st).error();
    return plan(repo, paths, *st);
}

Result<Plan> plan(const Repo& repo, const std::vector<std::string>& paths, const RepoStatus& st) {
    LV_TRY(check_paths(repo, paths, st));
    auto planned = classify(st, paths);
    if (!planned) return planned;
    const auto& restore = planned->restore;
    auto blocked = lumvane::base::first_failure_in_parts<Error>(
        restore.size(), [&](size_t begin, size_t end) -> std::optional<std::pair<size_t, Error>> {
            std::unordered_set<std::string> folders;
            for (size_t i = begin; i < end; ++i) {
                auto clear = nothing_in_the_way(repo.root, restore[i], folders);
                if (!clear) return std::make_pair(i, std::move(clear).error());
            }
            return std::nullopt;
        });
    if (blocked) return *std::move(blocked);
    return planned;
}

Result<Unit> apply(const Repo& repo, const Plan& plan, Progress* progress) {
    // Set before each writing step starts: a git stopped in its middle may
    // have written part of its files already.
    auto begin = [&] {
        if (progress) progress->began = true;
    };
    if (!plan.restore.empty()) {
        const auto kept = modes_before(repo.root, plan.restore);
        begin();
        LV_TRY(restore_from_head(repo, plan.restore));
        put_back_modes(repo.root, kept);
    }
    if (plan.remove.empty()) return Unit{};
    begin();
    LV_TRY(drop_from_index(repo, plan.remove));
    // Side by side, a folder still goes with its last file: whoever deletes
    // that file finds the folder empty.
    const auto& remove = plan.remove;
    auto failed = lumvane::base::first_failure_in_parts<Error>(
        remove.size(), [&](size_t begin, size_t end) -> std::optional<std::pair<size_t, Error>> {
            for (size_t i = begin; i < end; ++i) {
                auto deleted = delete_new_file(repo.root, remove[i]);
                if (!deleted) return std::make_pair(i, std::move(deleted).error());
            }
            return std::nullopt;
        });
    if (failed) return *std::move(failed);
    return Unit{};
}

}  // namespace lumvane::core::discard
