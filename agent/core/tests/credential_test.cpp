/*
 * Checks how an owner name is read from a repository address and when a GitHub token may be
 * offered. Each step rests on stricter rules than a text search: the address must be plain https
 * on github.com with a repository after the owner, the account must be that owner, and a whole
 * list of addresses must agree.
 */
#include <gtest/gtest.h>

#include "core/git/credential.h"

using namespace lumvane::core;

// The owner comes back in lower case, so "Ana" gives "ana". An empty part counts as missing:
// "/ana/" has no repository and "//proyecto" has no owner.
TEST(Credential, GithubOwner) {
    struct Case {
        const char* url;
        std::optional<std::string> owner;
    };
    const Case cases[] = {
        {"https://github.com/ana/proyecto.git", "ana"},
        {"https://GitHub.com/Ana/Proyecto", "ana"},
        {"https://github.com/ana/proyecto/tree/main", "ana"},
        {"https://github.com/ana", std::nullopt},
        {"https://github.com/ana/", std::nullopt},
        {"https://github.com//proyecto", std::nullopt},
        {"https://github.com/", std::nullopt},
        {"http://github.com/ana/proyecto.git", std::nullopt},
        {"https://ana@github.com/ana/proyecto.git", std::nullopt},
        {"git@github.com:ana/proyecto.git", std::nullopt},
        {"ssh://git@github.com/ana/proyecto.git", std::nullopt},
        {"https://gitlab.com/ana/proyecto.git", std::nullopt},
        {"https://github.company.com/ana/proyecto.git", std::nullopt},
        {"/srv/git/proyecto.git", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(credential::github_owner(c.url), c.owner) << c.url;
}

TEST(Credential, OwnershipIgnoresCaseOnBothSides) {
    EXPECT_TRUE(credential::owns_url("ANA", "https://github.com/ana/x"));
    EXPECT_TRUE(credential::owns_url("ana", "https://github.com/AnA/x"));
    // "anabel" begins with "ana", so the whole name has to match, not a prefix.
    EXPECT_FALSE(credential::owns_url("ana", "https://github.com/anabel/x"));
    EXPECT_FALSE(credential::owns_url("", "https://github.com/ana/x"));
}

TEST(Credential, PickOffersTheTokenOnlyWhenTheAccountOwnsEveryGithubAddress) {
    const GithubAccount ana{"Ana", "tok"};
    struct Case {
        std::vector<std::string> urls;
        bool offered;
    };
    // Addresses on other hosts or in ssh form neither earn the token nor block it. One owned https
    // address is needed, which is why the empty list gets nothing.
    const Case cases[] = {
        {{"https://github.com/ana/uno.git"}, true},
        {{"https://github.com/ana/uno.git", "git@example.com:ana/uno.git"}, true},
        {{"https://github.com/ana/uno.git", "ssh://host/x", "https://example.com/y"}, true},
        {{"https://github.com/ana/uno.git", "https://github.com/otro/dos.git"}, false},
        {{"https://github.com/otro/dos.git"}, false},
        {{"git@github.com:ana/uno.git"}, false},
        {{"https://example.com/ana/uno.git"}, false},
        {{}, false},
    };
    for (const auto& c : cases) {
        auto picked = credential::pick(ana, c.urls);
        EXPECT_EQ(picked.has_value(), c.offered) << ::testing::PrintToString(c.urls);
        if (picked) {
            EXPECT_EQ(picked->token, "tok");
        }
    }
    EXPECT_FALSE(credential::pick(std::nullopt, {"https://github.com/ana/uno.git"}));
}
