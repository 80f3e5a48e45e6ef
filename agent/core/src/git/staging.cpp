#include "core/git/staging.h"

#include <sys/stat.h>

#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/git/command.h"
#include "core/git/exact_paths.h"
#include "core/git/status.h"
#include "fields.h"

namespace lumvane::core::staging {

namespace {

Result<Unit> done(Result<Output> run) {
    if (!run) return std::move(run).error();
    return Unit{};
}

bool is_folder(const Repo& repo, const std::string& rel) {
    struct stat st;
    return ::lstat((repo.root / rel).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// "git add --dry-run": fails as "git add" would die, without writing; an
// ignored name, which "git add" only reports, passes.
Result<Unit> try_add(const Repo& repo, const std::vector<std::string>& paths) {
    PathsRun run = paths_from_input({"add", "--dry-run"}, paths);
    RunOptions opts;
    opts.input = std::move(run.input);
    opts.ok_codes = {1};
    return done(repo.run_with(run.args, opts));
}

// Many paths: those that are changed files of the status go to update-index
// by name, new, modified and deleted alike (the status lists no ignored file);
// folders, submodules, conflicts and anything the status does not list go to
// "git add", which reads them as it always did.
Result<Unit> add_many(const Repo& repo, const std::vector<std::string>& paths) {
    auto st = status::status(repo);
    if (!st) return exact::as_verb(repo, "add", std::move(st).error());
    std::unordered_map<std::string_view, const FileChange*> changed;
    exact::Folders folders;
    for (const auto& f : st->files) {
        changed.emplace(f.path, &f);
        folders.add_parents_of(f.path);
    }
    std::vector<std::string> by_name, by_pathspec;
    for (const auto& path : paths) {
        auto it = changed.find(path);
        const bool exact_file = it != changed.end() && !it->second->conflicted &&
                                exact::plain_name(path) && !folders.holds_something(path) &&
                                !is_folder(repo, path);
        (exact_file ? by_name : by_pathspec).push_back(path);
    }
    // One "git add" stages all or nothing when it dies (a name that matches
    // nothing, a file it cannot read or filter), and stages the rest when it
    // only reports ignored names. Two runs must do the same: the pathspecs are
    // tried without writing first, so a death leaves the index untouched.
    if (!by_pathspec.empty()) LV_TRY(try_add(repo, by_pathspec));
    // --replace: a file where the index has a folder (or the other way round)
    // takes its place, as "git add" does.
    if (!by_name.empty()) {
        LV_TRY(done(exact::run_as(
            repo, "add", {"update-index", "--add", "--remove", "--replace", "-z", "--stdin"},
            exact::nul_list(by_name))));
    }
    if (by_pathspec.empty()) return Unit{};
    return done(repo.run_on_paths({"add"}, by_pathspec));
}

// One record of "diff-index --raw -z": ":<mode> <mode> <object> <object> <letter>".
struct HeadSide {
    std::string_view mode;
    std::string_view object;
};

std::optional<HeadSide> head_side(std::string_view record) {
    if (!record.starts_with(':')) return std::nullopt;
    auto words = fields::split_at_most(record.substr(1), ' ');
    if (words.size() != 5) return std::nullopt;
    return HeadSide{words[0], words[2]};
}

// Many paths with a commit: the HEAD side of each staged difference goes back
// into the index by name ("--index-info": mode 0 removes a path HEAD lacks).
// The differences come from one "diff-index --cached", which never reads the
// working tree; a path with no staged difference has nothing to unstage.
Result<Unit> unstage_many_at_head(const Repo& repo, const std::vector<std::string>& paths) {
    auto diff = exact::run_as(
        repo, "reset", {"diff-index", "--cached", "--raw", "-z", "--no-renames", "HEAD", "--"});
    if (!diff) return std::move(diff).error();
    std::unordered_map<std::string_view, HeadSide> staged;
    exact::Folders folders;
    auto pieces = fields::split_at_most(diff->stdout_bytes, '\0');
    for (size_t i = 0; i + 1 < pieces.size(); i += 2) {
        auto side = head_side(pieces[i]);
        if (!side) continue;
        staged.emplace(pieces[i + 1], *side);
        folders.add_parents_of(pieces[i + 1]);
    }
    std::vector<std::string> by_pathspec;
    std::string entries;
    bool written_back = false;
    for (const auto& path : paths) {
        if (!exact::plain_name(path) || folders.holds_something(path)) {
            by_pathspec.push_back(path);
            continue;
        }
        auto it = staged.find(path);
        if (it == staged.end()) continue;
        const HeadSide& head = it->second;
        written_back |= head.mode.find_first_not_of('0') != std::string_view::npos;
        entries.append(head.mode).append(" ").append(head.object).append("\t");
        entries.append(path).push_back('\0');
        staged.erase(it);  // a path named twice is written once
    }
    if (!by_pathspec.empty()) {
        LV_TRY(done(exact::run_on_paths_at(repo, {"reset", "-q"}, "HEAD", by_pathspec)));
    }
    if (entries.empty()) return Unit{};
    LV_TRY(done(exact::run_as(repo, "reset", {"update-index", "-z", "--index-info"}, entries)));
    // Entries written back carry no file dates, so every later status would
    // read their files again; "git reset" refreshes them too.
    if (!written_back) return Unit{};
    auto refreshed = refresh(repo);
    if (!refreshed) return exact::as_verb(repo, "reset", std::move(refreshed).error());
    return Unit{};
}

}  // namespace

Result<Unit> add_all(const Repo& repo) {
    return done(repo.run({"add", "-A"}));
}

Result<Unit> add(const Repo& repo, const std::vector<std::string>& paths) {
    if (paths.size() > exact::kFewPaths) return add_many(repo, paths);
    return done(repo.run_on_paths({"add"}, paths));
}

Result<Unit> unstage(const Repo& repo, const std::vector<std::string>& paths) {
    const bool has_head = repo.head().has_value();
    if (has_head) {
        if (paths.size() > exact::kFewPaths) return unstage_many_at_head(repo, paths);
        return done(exact::run_on_paths_at(repo, {"reset", "-q"}, "HEAD", paths));
    }
    // -f: a new file edited after it was staged is unstaged too; only the
    // index changes, and its working file stays as it is.
    const std::vector<std::string> rm = {"rm", "--cached", "-r", "-q", "-f"};
    // Without a commit, many paths leave the index by name.
    if (paths.size() > exact::kFewPaths) return exact::remove_from_index(repo, rm, paths, true);
    return done(repo.run_on_paths(rm, paths));
}

Result<Unit> forget(const Repo& repo, const std::string& path) {
    return done(repo.run({"rm", "-q", "--cached", "--", path}));
}

Result<Unit> remove(const Repo& repo, const std::string& path) {
    return done(repo.run({"rm", "-q", "-f", "--", path}));
}

Result<Unit> refresh(const Repo& repo) {
    RunOptions opts;
    opts.ok_codes = {1};
    return done(repo.run_with({"update-index", "-q", "--refresh"}, opts));
}

}  // namespace lumvane::core::staging
