#pragma once
// Cloning a remote repository into a destination folder, cleaning up after a
// failed or cancelled run without touching anything the clone did not create.

#include <filesystem>
#include <optional>
#include <string>

#include "core/cancel.h"
#include "core/error.h"
#include "core/git/git.h"
#include "core/git/repo.h"
#include "core/github_account.h"

namespace lumvane::core::repo {

struct CloneRequest {
    std::string url;
    std::filesystem::path destination;
    // The account whose token may be offered for this address, already decided.
    std::optional<GithubAccount> account;
    std::optional<CancelToken> cancel;
    ProgressFn progress;
};

Result<Repo> clone(const Git& git, const CloneRequest& request);

}  // namespace lumvane::core::repo
