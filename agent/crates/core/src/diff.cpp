// Which git command compares a file with what, and the cap on what is read.
#include "core/diff.h"

#include "base/text.h"

namespace lumvane_core::diff {

namespace {

// These options keep the user's colour, external diff and context settings from changing the text
// that parse has to read.
std::vector<std::string> base_args() {
    return {"diff", "--no-color", "--no-ext-diff", "-U3", "-M"};
}

std::vector<std::string> with_path(std::vector<std::string> args,
                                   std::initializer_list<std::string> tail) {
    args.insert(args.end(), tail);
    return args;
}

// The options travel with the arguments because one of the commands ends with a non-zero status on
// success.
struct Command {
    std::vector<std::string> args;
    RunOptions options;
};

Result<Command> working_tree_command(const Repo& repo, const std::string& path) {
    // With --error-unmatch git fails for a path that is not in the index, so success means
    // tracked; every failure is taken as untracked.
    if (repo.run({"ls-files", "--error-unmatch", "--", path})) {
        // With no revision given, git compares the working tree with the index, so changes already
        // staged do not appear here.
        return Command{with_path(base_args(), {"--", path}), {}};
    }
    // Untracked: git reports differing files in no-index mode with status 1.
    RunOptions opts;
    opts.ok_codes = {1};
    // With /dev/null as the old side, every line of the new file shows as added.
    return Command{with_path(base_args(), {"--no-index", "--", "/dev/null", path}), opts};
}

Result<Command> commit_change_command(const Repo& repo, const std::string& rev,
                                      const std::string& path) {
    auto id = repo.resolve(rev);
    if (!id) return std::move(id).error();
    // "^" is the first parent, so a merge is compared with that one alone.
    if (auto parent = repo.resolve(*id + "^")) {
        return Command{with_path(base_args(), {*parent, *id, "--", path}), {}};
    }
    // A root commit has no parent to compare with: show its whole content.
    return Command{{"show", "--no-color", "--no-ext-diff", "--format=", *id, "--", path}, {}};
}

Result<Command> between_command(const Repo& repo, const Between& b, const std::string& path) {
    auto from = repo.resolve(b.from);
    if (!from) return std::move(from).error();
    auto to = repo.resolve(b.to);
    if (!to) return std::move(to).error();
    // Compares the two commits directly, not from their common ancestor.
    return Command{with_path(base_args(), {*from, *to, "--", path}), {}};
}

Result<Command> command_for(const Repo& repo, const std::string& path, const DiffTarget& target) {
    if (std::holds_alternative<WorkingTree>(target)) return working_tree_command(repo, path);
    if (std::holds_alternative<Index>(target)) {
        return Command{with_path(base_args(), {"--cached", "--", path}), {}};
    }
    if (const auto* c = std::get_if<CommitChange>(&target)) {
        return commit_change_command(repo, c->rev, path);
    }
    // A further alternative in DiffTarget needs its own case above, because std::get throws for
    // anything but Between.
    return between_command(repo, std::get<Between>(target), path);
}

}  // namespace

Result<FileDiff> file_diff(const Repo& repo, const std::string& path, const DiffTarget& target) {
    // The path is checked before any git command is built from it.
    LV_TRY(security::validate_rel_path(path));
    auto command = command_for(repo, path, target);
    if (!command) return std::move(command).error();
    auto out = repo.run_with(command->args, command->options);
    if (!out) return std::move(out).error();

    FileDiff result;
    result.path = path;
    std::string_view bytes = out->stdout_bytes;
    // The whole output is already in memory; the cap limits what is parsed. The cut may fall
    // inside a UTF-8 character, so lossy_utf8 has to run after it.
    result.truncated = bytes.size() > kMaxDiffBytes;
    if (result.truncated) bytes = bytes.substr(0, kMaxDiffBytes);
    parse(lumvane::base::lossy_utf8(bytes), result);
    return result;
}

Result<std::string> staged_patch(const Repo& repo) {
    auto out = repo.run({"diff", "--cached", "--no-color", "--no-ext-diff", "-U2", "-M"});
    if (!out) return std::move(out).error();
    std::string_view bytes = out->stdout_bytes;
    // Text beyond kMaxPatchBytes is dropped here without a flag, unlike in file_diff. With nothing
    // staged the result is an empty string.
    return lumvane::base::lossy_utf8(bytes.substr(0, kMaxPatchBytes));
}

}  // namespace lumvane_core::diff
