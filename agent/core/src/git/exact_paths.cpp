/*
 * Runs git on lists of exact path names, passing them through standard input. Removal from the
 * index first lists the index, then splits the paths: exact entries leave through one update-index
 * call, while folders and unusual spellings go to the caller's git rm arguments. Failures of the
 * lower-level commands are classified again under the verb the caller names.
 */
#include "core/git/exact_paths.h"

#include "core/git/command.h"
#include "fields.h"

namespace lumvane::core::exact {

// Refuses empty, absolute or slash-ended paths and those with an empty, "." or ".." part, so "a/b"
// passes but "a//b" and "a/../b" do not.
bool plain_name(std::string_view path) {
    if (path.empty() || path.front() == '/' || path.back() == '/') return false;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

// Drops empty and "." parts, so "/dir/./x//y" becomes "dir/x/y". A ".." part is kept as it is, and
// "." alone gives an empty string.
std::string normal_form(std::string_view path) {
    std::string out;
    while (!path.empty()) {
        const size_t slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
        if (part.empty() || part == ".") continue;
        if (!out.empty()) out.push_back('/');
        out.append(part);
    }
    return out;
}

void Folders::add_parents_of(std::string_view name) {
    // Deepest first: once a folder is known, so are the ones above it.
    for (size_t cut = name.rfind('/'); cut != std::string_view::npos && cut > 0;
         cut = name.rfind('/', cut - 1)) {
        // Stopping here is sound because each earlier call also climbed until the top or a known
        // folder.
        if (!folders_.insert(name.substr(0, cut)).second) return;
    }
}

bool Folders::holds_something(std::string_view path) const {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    return folders_.contains(path);
}

std::string nul_list(const std::vector<std::string>& names) {
    size_t size = 0;
    for (const auto& n : names) size += n.size() + 1;
    std::string out;
    out.reserve(size);
    for (const auto& n : names) {
        out += n;
        out.push_back('\0');
    }
    return out;
}

// Errors of another code, or without detail, pass through unchanged.
Error as_verb(const Repo& repo, std::string_view verb, Error error) {
    if (error.code != ErrorCode::GitFailed || !error.detail) return error;
    return classify(*error.detail, {std::string(verb)}, false, repo.root);
}

Result<Output> run_as(const Repo& repo, std::string_view verb, const std::vector<std::string>& args,
                      std::string input) {
    RunOptions opts;
    // Empty input leaves the option unset instead of setting an empty string.
    if (!input.empty()) opts.input = std::move(input);
    auto out = repo.run_with(args, opts);
    if (!out) return as_verb(repo, verb, std::move(out).error());
    return out;
}

Result<Unit> remove_from_index(const Repo& repo, const std::vector<std::string>& rm_args,
                               const std::vector<std::string>& paths, bool absent_to_rm) {
    auto listed = run_as(repo, "rm", {"ls-files", "-z"});
    if (!listed) return std::move(listed).error();
    // These views point into listed->stdout_bytes, so `listed` must outlive the set.
    std::unordered_set<std::string_view> in_index;
    Folders folders;
    for (std::string_view name : fields::non_empty_pieces(listed->stdout_bytes, '\0')) {
        in_index.insert(name);
        folders.add_parents_of(name);
    }
    std::vector<std::string> by_name, by_pathspec;
    for (const auto& path : paths) {
        // With only "a/b" in the index, "a" and "./a/b" go to git rm, "a/b" goes by name, and "c"
        // is skipped unless `absent_to_rm` is set.
        if (!plain_name(path) || folders.holds_something(path)) {
            by_pathspec.push_back(path);
        } else if (in_index.contains(path)) {
            by_name.push_back(path);
        } else if (absent_to_rm) {
            by_pathspec.push_back(path);
        }
    }
    // Runs first, so that when git rm refuses a path the function returns before update-index has
    // dropped any name.
    if (!by_pathspec.empty()) {
        auto rm = repo.run_on_paths(rm_args, by_pathspec);
        if (!rm) return std::move(rm).error();
    }
    if (by_name.empty()) return Unit{};
    auto dropped =
        run_as(repo, "rm", {"update-index", "-z", "--force-remove", "--stdin"}, nul_list(by_name));
    if (!dropped) return std::move(dropped).error();
    return Unit{};
}

Result<Output> run_on_paths_at(const Repo& repo, std::vector<std::string> args,
                               const std::string& rev, const std::vector<std::string>& paths) {
    PathsRun run = paths_from_input(std::move(args), paths);
    // The arguments end with "--": the revision goes just before it.
    run.args.insert(run.args.end() - 1, rev);
    RunOptions opts;
    opts.input = std::move(run.input);
    return repo.run_with(run.args, opts);
}

}  // namespace lumvane::core::exact
