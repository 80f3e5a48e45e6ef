// Which git command compares a file with what, and the cap on what is read.
#include "core/git/diff.h"

#include <filesystem>

#include "base/text.h"
#include "core/git/exact_paths.h"

namespace lumvane::core::diff {

namespace {

// Never a program the repository's configuration names for showing a
// diff (an external diff, a text conversion): the diff is read as it is.
std::vector<std::string> base_args() {
    return {"diff", "--no-color", "--no-ext-diff", "--no-textconv", "-U3", "-M"};
}

std::vector<std::string> with_path(std::vector<std::string> args,
                                   std::initializer_list<std::string> tail) {
    args.insert(args.end(), tail);
    return args;
}

Error not_one_file(const std::string& path) {
    return Error::make(ErrorCode::InvalidParams,
                       lumvane::base::format("Ruta no válida: «{}».", {path}));
}

// What `id:path` names: "blob", "tree", "commit" (a submodule), or nothing.
std::string object_type(const Repo& repo, const std::string& id, const std::string& path) {
    auto out = repo.text({"cat-file", "-t", id + ":" + path});
    return out ? std::string(lumvane::base::trim(*out)) : std::string();
}

// A folder's diff is the diffs of all its files, which no single file's view
// can show: refused when the newer side, or the older one where the newer has
// nothing, is a folder. `path` is in its normal form; `given` as the caller
// wrote it.
Result<Unit> names_no_folder(const Repo& repo, const std::string& path, const std::string& given,
                             const std::optional<std::string>& older, const std::string& newer) {
    std::string type = object_type(repo, newer, path);
    if (type.empty() && older) type = object_type(repo, *older, path);
    if (type == "tree") return not_one_file(given);
    return Unit{};
}

Result<Output> run_working_tree(const Repo& repo, const std::string& path) {
    // Only a path in the index can give output in the tracked form, so the
    // tracked-path probe is needed only when that output is empty: one git
    // run for the usual case of a changed tracked file.
    auto tracked_diff = repo.run(with_path(base_args(), {"--", path}));
    if (tracked_diff && !tracked_diff->stdout_bytes.empty()) return tracked_diff;
    if (repo.run({"ls-files", "--error-unmatch", "--", path})) return tracked_diff;
    // Untracked: git reports differing files in no-index mode with status 1.
    RunOptions opts;
    opts.ok_codes = {1};
    return repo.run_with(with_path(base_args(), {"--no-index", "--", "/dev/null", path}), opts);
}

Result<Output> run_commit_change(const Repo& repo, const std::string& rev, const std::string& path,
                                 const std::string& given) {
    auto id = repo.resolve(rev);
    if (!id) return std::move(id).error();
    auto parent = repo.resolve(*id + "^");
    LV_TRY(names_no_folder(repo, path, given,
                           parent ? std::optional<std::string>(*parent) : std::nullopt, *id));
    if (parent) return repo.run(with_path(base_args(), {*parent, *id, "--", path}));
    // A root commit has no parent to compare with: show its whole content.
    return repo.run(
        {"show", "--no-color", "--no-ext-diff", "--no-textconv", "--format=", *id, "--", path});
}

Result<Output> run_between(const Repo& repo, const Between& b, const std::string& path,
                           const std::string& given) {
    auto from = repo.resolve(b.from);
    if (!from) return std::move(from).error();
    auto to = repo.resolve(b.to);
    if (!to) return std::move(to).error();
    LV_TRY(names_no_folder(repo, path, given, *from, *to));
    return repo.run(with_path(base_args(), {*from, *to, "--", path}));
}

Result<Output> run_target(const Repo& repo, const std::string& path, const std::string& given,
                          const DiffTarget& target) {
    if (std::holds_alternative<WorkingTree>(target)) return run_working_tree(repo, path);
    if (std::holds_alternative<Index>(target)) {
        // The index names files only (":path"); a folder shows as one in HEAD.
        LV_TRY(names_no_folder(repo, path, given, std::string("HEAD"), ""));
        return repo.run(with_path(base_args(), {"--cached", "--", path}));
    }
    if (const auto* change = std::get_if<CommitChange>(&target)) {
        return run_commit_change(repo, change->rev, path, given);
    }
    return run_between(repo, std::get<Between>(target), path, given);
}

}  // namespace

Result<FileDiff> file_diff(const Repo& repo, const std::string& path, const DiffTarget& target) {
    LV_TRY(security::validate_file_path(path));
    // Only the working tree is read through the file system; the other
    // targets come from git's objects.
    if (std::holds_alternative<WorkingTree>(target)) {
        LV_TRY(security::validate_inside(repo.root, path));
        // A folder, unless it is a submodule, which git shows as one entry.
        std::error_code ec;
        const auto folder = repo.root / path;
        if (std::filesystem::is_directory(std::filesystem::symlink_status(folder, ec)) &&
            !std::filesystem::exists(folder / ".git", ec)) {
            return not_one_file(path);
        }
    }
    auto out = run_target(repo, exact::normal_form(path), path, target);
    if (!out) return std::move(out).error();

    FileDiff result;
    result.path = path;
    std::string bytes = std::move(out->stdout_bytes);
    result.truncated = bytes.size() > kMaxDiffBytes;
    if (result.truncated) bytes.resize(kMaxDiffBytes);
    // Most diffs are valid UTF-8 already: only the others are copied to be mended.
    if (lumvane::base::is_valid_utf8(bytes)) {
        parse(std::move(bytes), result);
    } else {
        parse(lumvane::base::lossy_utf8(bytes), result);
    }
    return result;
}

Result<std::string> staged_patch(const Repo& repo) {
    // Only the first kMaxPatchBytes are sent: git is stopped there rather
    // than read to the end of a huge staged file.
    RunOptions opts;
    opts.stdout_cap = kMaxPatchBytes;
    auto out = repo.run_with(
        {"diff", "--cached", "--no-color", "--no-ext-diff", "--no-textconv", "-U2", "-M"}, opts);
    if (!out) return std::move(out).error();
    std::string_view bytes = out->stdout_bytes;
    return lumvane::base::lossy_utf8(bytes.substr(0, kMaxPatchBytes));
}

}  // namespace lumvane::core::diff
