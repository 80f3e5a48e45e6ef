#pragma once
// Whether the connected GitHub account's token may be offered to git for one
// network operation: only when the account owns every GitHub repository the
// operation contacts, and at least one of them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/github_account.h"

namespace lumvane::core::credential {

// The lower-cased owner of an https address of a repository on the public
// GitHub web host ("https://github.com/<owner>/<repo>…"); nothing otherwise.
std::optional<std::string> github_owner(std::string_view url);

// True when the address has an owner and it is `login`, ignoring case.
bool owns_url(std::string_view login, std::string_view url);

// The account when (a) one address is owned by its login and (b) every
// address that has an owner is owned by it; nothing otherwise.
std::optional<GithubAccount> pick(const std::optional<GithubAccount>& account,
                                  const std::vector<std::string>& urls);

}  // namespace lumvane::core::credential
