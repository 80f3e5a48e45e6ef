#pragma once

#include <string>

namespace lumvane::core {

// The connected GitHub account. The token never goes to a log or a command line.
struct GithubAccount {
    std::string login;
    std::string token;
};

}  // namespace lumvane::core
