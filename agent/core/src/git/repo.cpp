/*
 * Opens a git work tree and answers questions about it by running git in its root or looking for
 * marker files in its git folder. Repo::open asks git for the root and the git folder, and the
 * later methods rely on both. Most runs pass through run_with, which may clear a stale lock and
 * repeat the run once; open and init call Git directly, since no Repo exists yet. The functions in
 * the repo namespace judge a folder before creating a repository there, then open the result.
 */
#include "core/git/repo.h"

#include <sys/stat.h>

#include "base/text.h"
#include "core/git/command.h"
#include "core/git/new_repo_place.h"
#include "core/git/stale_lock.h"

namespace lumvane::core {

namespace fs = std::filesystem;
using lumvane::base::format;
using lumvane::base::trim;

namespace {
// A link whose target is gone counts as missing, and so does a path that stat cannot reach for
// another reason.
bool exists_following_links(const fs::path& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0;
}
Error bare_refusal() {
    return Error::make(ErrorCode::NotARepository,
                       "Los repositorios «bare» (sin carpeta de trabajo) no están soportados.");
}

}  // namespace

const char* name_of(RepoState s) {
    // Indexed by the enum's numeric value, so the order here must follow RepoState's declaration,
    // and a state added there needs its name here.
    static const char* const kNames[] = {"clean", "merging", "rebasing", "cherryPicking",
                                         "reverting"};
    return kNames[static_cast<int>(s)];
}

void to_json(lumvane::base::json& j, RepoState s) {
    j = name_of(s);
}

Result<Repo> Repo::open(const Git& git, const fs::path& folder) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        return Error::make(ErrorCode::NotFound,
                           format("La carpeta «{}» no existe.", {folder.string()}));
    }
    // The answers come back in the order of the options: the bare flag, the root, the git folder.
    // For example "false", "/srv/app", "/srv/app/.git" gives root "/srv/app".
    auto out = git.text(
        folder, {"rev-parse", "--is-bare-repository", "--show-toplevel", "--absolute-git-dir"});
    if (!out) {
        // git refuses --show-toplevel outside a work tree, so a bare
        // repository fails here before it can say "true": ask it alone.
        auto bare = git.text(folder, {"rev-parse", "--is-bare-repository"});
        if (bare && trim(*bare) == "true") return bare_refusal();
        // The caller gets the error of the first run; the second one only serves to tell a bare
        // repository apart.
        return std::move(out).error();
    }
    auto lines = lumvane::base::split_lines(*out);
    if (!lines.empty() && lines[0] == "true") return bare_refusal();
    // git prints the folders as they are, one per line: a folder whose name
    // holds a line break would be cut there and name another folder.
    if (lines.size() < 2 || lines[1].empty() || lines.size() > 3) {
        return Error::make(ErrorCode::NotARepository, "La carpeta no es un repositorio Git.");
    }
    // With two lines only, the git folder stays empty and the repository still opens.
    Repo r{git, fs::path(std::string(lines[1])),
           lines.size() > 2 ? fs::path(std::string(lines[2])) : fs::path()};
    return r;
}

Result<Output> Repo::run(const std::vector<std::string>& args) const {
    return run_with(args, RunOptions{});
}

// A failure is returned unchanged unless its detail names a lock of this repository. When settling
// that lock removed it, the same arguments and options run again; otherwise the error is reworded
// by stale_lock::busy.
Result<Output> Repo::run_with(const std::vector<std::string>& args, const RunOptions& opts) const {
    auto out = git.run_with(root, args, opts);
    if (out || !out.error().detail) return out;
    const stale_lock::Folders folders = stale_lock::folders_of(root, git_dir);
    auto lock = stale_lock::reported(*out.error().detail, folders);
    if (!lock) return out;
    const stale_lock::Verdict verdict =
        stale_lock::settle(*lock, folders, git.own_runs.get(), git.stale_locks);
    // The second result is final even if it fails on a lock again, so a call never loops.
    if (verdict.removed) return git.run_with(root, args, opts);
    return stale_lock::busy(verdict, std::move(out).error());
}

Result<Output> Repo::run_on_paths(const std::vector<std::string>& args,
                                  const std::vector<std::string>& paths) const {
    PathsRun run = paths_from_input(args, paths);
    RunOptions opts;
    opts.input = std::move(run.input);
    return run_with(run.args, opts);
}

Result<std::string> Repo::text(const std::vector<std::string>& args) const {
    auto out = run_with(args, RunOptions{});
    if (!out) return std::move(out).error();
    return out->text();
}

// Empty both when git fails and when it prints nothing, as in a repository without commits.
std::optional<std::string> Repo::head() const {
    auto out = text({"rev-parse", "--verify", "-q", "HEAD"});
    if (!out) return std::nullopt;
    std::string t(trim(*out));
    if (t.empty()) return std::nullopt;
    return t;
}

// A detached HEAD is no symbolic ref, so git fails and the answer is empty. A new repository
// already has a branch name before its first commit, so a value here does not imply that head()
// has one.
std::optional<std::string> Repo::current_branch() const {
    auto out = text({"symbolic-ref", "-q", "--short", "HEAD"});
    if (!out) return std::nullopt;
    std::string t(trim(*out));
    if (t.empty()) return std::nullopt;
    return t;
}

// A trailing slash leaves an empty last component, so "/srv/app/" is first shortened to "/srv/app"
// and gives "app". The root folder "/" has no such name and gets the fallback.
std::string Repo::name() const {
    fs::path p = root;
    while (p.has_relative_path() && p.filename().empty()) p = p.parent_path();
    std::string last = p.filename().string();
    if (last.empty() || last == "/") return "repositorio";
    return lumvane::base::lossy_utf8(last);
}

RepoState Repo::state() const {
    static const std::pair<const char*, RepoState> kMarkers[] = {
        {"rebase-merge", RepoState::Rebasing}, {"rebase-apply", RepoState::Rebasing},
        {"MERGE_HEAD", RepoState::Merging},    {"CHERRY_PICK_HEAD", RepoState::CherryPicking},
        {"REVERT_HEAD", RepoState::Reverting},
    };
    // The first marker found wins, so with both "rebase-merge" and "MERGE_HEAD" present the answer
    // is Rebasing.
    for (const auto& [marker, state] : kMarkers) {
        if (exists_following_links(git_dir / marker)) return state;
    }
    return RepoState::Clean;
}

Result<std::string> Repo::resolve(const std::string& rev) const {
    LV_TRY(security::validate_rev(rev));
    // The suffix "^{commit}" makes git follow an annotated tag to its commit and fail for a tree
    // or a file object. Any failure past the validation is answered as NotFound.
    auto out = text({"rev-parse", "--verify", "-q", rev + "^{commit}"});
    if (out) {
        std::string t(trim(*out));
        if (!t.empty()) return t;
    }
    return Error::make(ErrorCode::NotFound, format("No existe «{}».", {rev}));
}

namespace repo {

namespace {
// A folder that is a repository's own root is not made one again (a folder
// inside a repository may hold a repository of its own).
std::optional<Error> already_a_repository(const Git& git, const fs::path& folder) {
    // Opening also succeeds from a sub-folder, so success alone proves nothing: "/srv/app/sub"
    // opens with root "/srv/app", which differs, and is accepted.
    auto existing = Repo::open(git, folder);
    if (!existing) return std::nullopt;
    std::error_code ec;
    // Links are resolved before comparing, because git reports the root with its links resolved.
    fs::path canonical = fs::canonical(folder, ec);
    if (ec) canonical.clear();
    if (canonical == existing->root ||
        canonical.lexically_normal() == existing->root.lexically_normal()) {
        return Error::make(ErrorCode::InvalidParams, "La carpeta ya es un repositorio Git.");
    }
    return std::nullopt;
}
}  // namespace

Result<new_repo_place::Contents> check_new(const Git& git, const fs::path& folder) {
    if (auto refused = new_repo_place::refusal(folder)) return std::move(*refused);
    if (auto already = already_a_repository(git, folder)) return std::move(*already);
    return new_repo_place::contents(folder);
}

Result<Repo> init(const Git& git, const fs::path& folder) {
    // Judged before anything is made: a refused folder gets no new sub-folder either.
    if (auto refused = new_repo_place::refusal(folder)) return std::move(*refused);
    std::error_code ec;
    // A folder that already exists is no error here.
    fs::create_directories(folder, ec);
    if (ec) return Error::io(ec);
    if (auto already = already_a_repository(git, folder)) return std::move(*already);
    // A git too old to know "-b" fails this run; the plain "init" then takes git's default branch
    // name, and only its error is reported.
    if (!git.run_with(folder, {"init", "-b", "main"}, RunOptions{})) {
        auto plain = git.run_with(folder, {"init"}, RunOptions{});
        if (!plain) return std::move(plain).error();
    }
    return Repo::open(git, folder);
}

void ensure_commit_graph(const Repo& r) {
    if (!r.head()) return;
    for (const char* rel :
         {"objects/info/commit-graph", "objects/info/commit-graphs/commit-graph-chain"}) {
        auto out = r.text({"rev-parse", "--git-path", rel});
        if (!out) return;
        std::string t(trim(*out));
        // git may print this path relative to the folder it ran in, which is the root, not the
        // engine's own working folder.
        fs::path p = t.starts_with("/") ? fs::path(t) : r.root / t;
        if (exists_following_links(p)) return;
    }
    (void)r.run({"commit-graph", "write", "--reachable"});
}

}  // namespace repo
}  // namespace lumvane::core
