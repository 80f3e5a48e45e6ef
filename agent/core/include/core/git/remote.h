#pragma once
// Remotes of a repository: listing, adding, the current branch's upstream,
// fetch, push and the reachability check.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "core/cancel.h"
#include "core/error.h"
#include "core/git/git.h"
#include "core/git/repo.h"
#include "core/github_account.h"

namespace lumvane::core {

struct Remote {
    std::string name;
    std::string fetch_url;  // empty when git listed none
    std::string push_url;   // empty when git listed none
};
void to_json(lumvane::base::json& j, const Remote& r);

// The upstream of the current branch: its remote and the branch name there.
struct Upstream {
    std::string remote;
    std::string branch;
};

// How long network runs may last; tests shorten them.
struct NetworkLimits {
    std::chrono::milliseconds transfer{std::chrono::seconds(900)};  // fetch and push
    std::chrono::milliseconds check{std::chrono::seconds(30)};      // ls-remote
};

namespace remote {

Result<std::vector<Remote>> list(const Repo& repo);
Result<Unit> add(const Repo& repo, const std::string& name, const std::string& url);
Result<Upstream> upstream(const Repo& repo);

// Fetches one remote, or every remote when `name` is absent.
Result<Unit> fetch(const Repo& repo, const std::optional<std::string>& name,
                   const std::optional<GithubAccount>& account,
                   const std::optional<CancelToken>& cancel, const ProgressFn& progress,
                   const NetworkLimits& limits = {});

// Pushes the current branch to its upstream, or sets one up on the chosen remote.
Result<Unit> push(const Repo& repo, const std::optional<std::string>& name,
                  const std::optional<GithubAccount>& account,
                  const std::optional<CancelToken>& cancel, const ProgressFn& progress,
                  const NetworkLimits& limits = {});

// What git's own line for the pushed branch says (" ! [rejected] … (fetch
// first)", " ! [remote rejected] … (reason)"): a push refused because the
// remote moved on becomes the pull advice, one the remote refused (its
// hooks, its rules) says so, with git's line and the remote's own
// ("remote: …") as detail. Nothing else tells (progress, the remote's words,
// an address), and nothing does when one of the repository's hooks made the
// push fail.
Error push_error(Error error, bool hook_failed = false);

// Succeeds when the remote answered "ls-remote".
Result<Unit> check(const Repo& repo, const std::string& name,
                   const std::optional<GithubAccount>& account, const NetworkLimits& limits = {});

}  // namespace remote
}  // namespace lumvane::core
