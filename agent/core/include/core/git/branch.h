#pragma once
// Local and remote-tracking branches, read in one "for-each-ref" run.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "core/error.h"
#include "core/git/repo.h"

namespace lumvane::core {

struct Branch {
    std::string name;
    bool remote = false;
    bool current = false;
    std::string sha;
    std::optional<std::string> upstream;
    uint32_t ahead = 0;
    uint32_t behind = 0;
    bool upstream_gone = false;
    std::string subject;
    int64_t date = 0;
};
void to_json(lumvane::base::json& j, const Branch& b);

namespace branch {

// Every local branch, then every remote-tracking branch, in git's order.
Result<std::vector<Branch>> list(const Repo& repo);

// One line of the "for-each-ref" output, or nothing for a skipped line.
std::optional<Branch> parse_ref_line(std::string_view line);

// Paths among `paths` (files an operation writes or removes) whose place in
// the working folder holds content git does not track, or ignores, and would
// clear to write them; each such entry once, in order.
Result<std::vector<std::string>> untracked_in_the_way(const Repo& repo,
                                                      const std::vector<std::string>& paths);

// Refuses to move the working folder from HEAD to the commit `target` when
// that would clear such content ("DIRTY_WORKTREE", the paths as detail).
Result<Unit> check_switch(const Repo& repo, const std::string& target);

// Whether git accepts `name` as a branch name.
bool valid_name(const Repo& repo, const std::string& name);
// Creates the branch `name` at the commit `start`, staying where HEAD is.
Result<Unit> create(const Repo& repo, const std::string& name, const std::string& start);
// Creates the branch `name` at `start` and moves the working folder to it.
Result<Unit> create_and_switch(const Repo& repo, const std::string& name, const std::string& start);
// Moves the working folder to the local branch `name`.
Result<Unit> switch_to(const Repo& repo, const std::string& name);
// Creates the local branch `local` tracking the remote-tracking branch
// `remote` ("origin/x") and moves the working folder to it.
Result<Unit> switch_tracking(const Repo& repo, const std::string& local, const std::string& remote);
// Deletes the local branch `name`, merged or not.
Result<Unit> remove(const Repo& repo, const std::string& name);

}  // namespace branch
}  // namespace lumvane::core
