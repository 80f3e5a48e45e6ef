/*
 * Decides whether a stored GitHub account may be used for a set of remote URLs. pick() takes each
 * URL through github_owner() and owns_url(), and offers the account only when it owns at least one
 * GitHub repository there and no other owner's appears.
 */
#include "core/git/credential.h"

#include "base/text.h"
#include "core/git/git.h"

namespace lumvane::core::credential {

using lumvane::base::to_lower;

std::optional<std::string> github_owner(std::string_view url) {
    // The slash ends the host name, so a longer host with the same beginning does not match.
    const std::string prefix = to_lower(kPublicGithubWeb) + "/";
    const std::string lower = to_lower(url);
    if (!lower.starts_with(prefix)) return std::nullopt;
    std::string_view rest = std::string_view(lower).substr(prefix.size());
    size_t slash = rest.find('/');
    if (slash == 0 || slash == std::string_view::npos) return std::nullopt;
    std::string_view repo = rest.substr(slash + 1);
    repo = repo.substr(0, repo.find('/'));
    if (repo.empty()) return std::nullopt;
    return std::string(rest.substr(0, slash));
}

bool owns_url(std::string_view login, std::string_view url) {
    auto owner = github_owner(url);
    return owner && *owner == to_lower(login);
}

std::optional<GithubAccount> pick(const std::optional<GithubAccount>& account,
                                  const std::vector<std::string>& urls) {
    if (!account) return std::nullopt;
    bool owns_one = false;
    for (const auto& url : urls) {
        // URLs that name no GitHub repository neither grant nor refuse the account.
        if (!github_owner(url)) continue;
        if (!owns_url(account->login, url)) return std::nullopt;
        owns_one = true;
    }
    if (!owns_one) return std::nullopt;
    return account;
}

}  // namespace lumvane::core::credential
