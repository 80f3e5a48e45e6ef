#pragma once
// Publishing a local repository without remotes as a new GitHub repository of
// the connected user: create it, add it as "origin", push the current branch.

#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "core/cancel.h"
#include "core/error.h"
#include "core/git/git.h"
#include "core/git/repo.h"
#include "core/github/github.h"
#include "core/github_account.h"

namespace lumvane::core {

// Why a repository cannot be published, in the order the reasons are tested.
enum class PublishBlocker { HasRemote, NoCommits, Detached, NoAccount };
// "hasRemote", "noCommits", "detached", "noAccount"
void to_json(lumvane::base::json& j, PublishBlocker b);
std::string blocker_message(PublishBlocker b);

struct PublishInfo {
    std::string suggested_name;
    std::optional<std::string> username;
    std::optional<PublishBlocker> blocker;
    std::optional<std::string> message;  // present exactly with `blocker`
};
// {"blocker", "message", "suggestedName", "username"}, absent ones as null.
void to_json(lumvane::base::json& j, const PublishInfo& info);

namespace publish {

// A repository name made from a folder name: accented Latin letters lose their
// accents, other characters become single "-", never empty ("proyecto").
std::string suggested_name(std::string_view folder_name);

// Reads the repository; changes nothing.
Result<PublishInfo> info(const Repo& repo, const std::optional<GithubAccount>& account);

// The caller holds the repository's operation lock for the whole call.
Result<CreatedRepo> publish(const GitHub& github, const Repo& repo,
                            const std::optional<GithubAccount>& account, const std::string& name,
                            const std::string& description, bool is_private,
                            const CancelToken& cancel, const ProgressFn& progress);

}  // namespace publish

}  // namespace lumvane::core
