#pragma once
// The opened working repository every repository operation receives.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/git/git.h"
#include "core/git/new_repo_place.h"

namespace lumvane::core {

enum class RepoState { Clean, Merging, Rebasing, CherryPicking, Reverting };
void to_json(lumvane::base::json& j, RepoState s);
// The JSON form: "clean", "merging", …
const char* name_of(RepoState s);

struct Repo {
    Git git;
    std::filesystem::path root;
    std::filesystem::path git_dir;

    static Result<Repo> open(const Git& git, const std::filesystem::path& folder);

    // `git` in `root` with default options.
    Result<Output> run(const std::vector<std::string>& args) const;
    // A run that fails on a lock file that nothing could be using (left by a
    // git that was killed) removes that lock and runs once more; a lock that
    // stays makes the error REPO_BUSY, naming it (stale_lock.h).
    Result<Output> run_with(const std::vector<std::string>& args, const RunOptions& opts) const;
    Result<std::string> text(const std::vector<std::string>& args) const;
    // `git` with `args` on the paths, which git reads from its standard input.
    Result<Output> run_on_paths(const std::vector<std::string>& args,
                                const std::vector<std::string>& paths) const;

    std::optional<std::string> head() const;
    std::optional<std::string> current_branch() const;
    std::string name() const;
    RepoState state() const;
    Result<std::string> resolve(const std::string& rev) const;
};

namespace repo {
Result<Repo> init(const Git& git, const std::filesystem::path& folder);
// What `init` would say of `folder` before making anything: its refusal, or
// what the folder already holds (counted up to new_repo_place::kCountLimit),
// for the user to be asked first.
Result<new_repo_place::Contents> check_new(const Git& git, const std::filesystem::path& folder);
void ensure_commit_graph(const Repo& repo);
}  // namespace repo

namespace security {
Result<Unit> validate_rev(std::string_view rev);
Result<Unit> validate_url(std::string_view url);
Result<Unit> validate_rel_path(std::string_view path);
Result<Unit> validate_paths(const std::vector<std::string>& paths);
// A relative path that can name one file: not the tree itself ("." or "./").
Result<Unit> validate_file_path(std::string_view path);
// A path read from the working tree: its folder, links resolved, must lie
// inside the root, or a link to a folder elsewhere would expose its files.
Result<Unit> validate_inside(const std::filesystem::path& root, const std::string& path);
Result<Unit> validate_remote_name(std::string_view name);
}  // namespace security

}  // namespace lumvane::core
