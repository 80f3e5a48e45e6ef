/*
 * Checks which base URLs are accepted for GitHub and where the client id comes from.
 * is_secure_or_loopback gives a yes or no on one URL, while github_base takes a wanted value and a
 * default and returns the default when the value is refused. The client id test changes the
 * process environment between calls, so from_env has to read it again each time.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/base_url.h"
#include "core/defaults.h"
#include "core/github/github.h"

using namespace lumvane::core;

TEST(BaseUrl, PlainHttpOnlyToALoopbackHost) {
    struct Case {
        const char* url;
        bool ok;
    } cases[] = {
        {"https://api.github.com", true},
        {"http://127.0.0.1:8080/api", true},
        {"http://127.1.2.3", true},
        {"http://localhost:9", true},
        {"http://[::1]:9/", true},
        {"http://127.0.0.1.example.com", false},
        {"http://127.0.0.1@evil.example", false},
        {"http://localhost.example.com", false},
        {"http://example.com", false},
        {"ftp://127.0.0.1", false},
        {"not a url", false},
    };
    for (const auto& c : cases) {
        auto secure = is_secure_or_loopback(c.url);
        // A refused URL, even a text that is no URL at all, is a successful result holding false;
        // an error here would mean the check itself failed.
        ASSERT_TRUE(secure) << secure.error().debug();
        EXPECT_EQ(*secure, c.ok) << c.url;
    }
}

TEST(GitHubBases, EnvironmentValueOrDefault) {
    EXPECT_EQ(github_base("http://127.0.0.1:5000///", "https://github.com"),
              "http://127.0.0.1:5000");
    EXPECT_EQ(github_base("http://127.0.0.1.example.com", "https://github.com/"),
              "https://github.com");
    EXPECT_EQ(github_base(nullptr, "https://api.github.com"), "https://api.github.com");
    EXPECT_EQ(github_base("https://ghe.example/api/", "x"), "https://ghe.example/api");
}

TEST(GitHubBases, ATextThatOnlyStartsLikeLoopbackIsRefused) {
    for (const char* value : {"http://127.0.0.1@evil.example", "http://127.0.0.1.evil.example/",
                              "http://evil.example/127.0.0.1", ""}) {
        EXPECT_EQ(github_base(value, "https://api.github.com"), "https://api.github.com") << value;
    }
}

TEST(GitHubBases, ClientIdIsASettingWithABuiltInDefault) {
    ::unsetenv("LUMVANE_GITHUB_CLIENT_ID");
    EXPECT_EQ(GitHub::from_env().client_id, defaults::kGithubClientId);
    ::setenv("LUMVANE_GITHUB_CLIENT_ID", "Iv1.other", 1);
    EXPECT_EQ(GitHub::from_env().client_id, "Iv1.other");
    ::setenv("LUMVANE_GITHUB_CLIENT_ID", "", 1);
    // A variable that is set but empty counts the same as one that is not set.
    EXPECT_EQ(GitHub::from_env().client_id, defaults::kGithubClientId);
    ::unsetenv("LUMVANE_GITHUB_CLIENT_ID");
}
