/*
 * Checks version parsing, version printing and the recognition of sign-in errors on fixed texts,
 * without starting a program. Parsing and recognition use tables of inputs and expected answers,
 * and a failing row prints its own text, shortened for the long messages.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "assistant/account/auth_errors.h"
#include "assistant/account/cli_version.h"

using namespace lumvane::assistant::account::cli;

TEST(CliVersion, ParseFindsTheFirstDottedNumberWord) {
    struct Row {
        std::string text;
        std::optional<Version> want;
    };
    // The rows cover both sides of each rule: the suffix in "2.1.0-beta" spoils that word and the
    // search goes on to 3.0.0, two numbers are too few, and 9223372036854775807 fits in 64 bits
    // while the next number does not.
    const Row rows[] = {
        {"2.1.71 (Claude Code)", Version{2, 1, 71}},
        {"1.2.3.4", Version{1, 2, 3, 4}},
        {"Claude Code 2.0.5", Version{2, 0, 5}},
        {"Claude Code\xC2\xA0"
         "2.0.5\n",
         Version{2, 0, 5}},  // no-break space separates words
        {"+1.-2.3", Version{1, -2, 3}},
        {"2.1.0-beta 3.0.0", Version{3, 0, 0}},
        {"9223372036854775807.0.1", Version{9223372036854775807, 0, 1}},
        {"ver2.1.71", std::nullopt},
        {"2.1", std::nullopt},
        {"2.1.x", std::nullopt},
        {"version: 10.20", std::nullopt},
        {"1..2.3", std::nullopt},
        {"+-1.2.3", std::nullopt},
        {"9223372036854775808.0.1", std::nullopt},
        {"", std::nullopt},
    };
    for (const Row& r : rows) EXPECT_EQ(cli_version::parse(r.text), r.want) << r.text;
}

TEST(CliVersion, DescribeJoinsWithDots) {
    EXPECT_EQ(cli_version::describe({2, 1, 348}), "2.1.348");
    EXPECT_EQ(cli_version::describe({1, -2, 3, 4}), "1.-2.3.4");
}

TEST(AuthErrors, SignInMessages) {
    auto repeat = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    struct Row {
        std::string text;
        bool want;
    };
    // The phrase "failed to authenticate" has 22 characters, so 377 more give 399 and pass, while
    // 378 give 400 and fail. The last row holds a known phrase and fails on length alone.
    const Row rows[] = {
        {"Invalid API key · Fix external API key", true},
        {"INVALID api KEY", true},
        {"Failed to authenticate. API Error: 401", true},
        {"OAuth session expired", true},
        {"OAuth token has expired. Please obtain a new token.", true},
        {"Not logged in · Please run /login", true},
        {"API Error: 401 {\"error\":{\"message\":\"authentication_error\"}}", true},
        {"401 Unauthorized", true},
        {"401 oauth", true},
        {"401", false},
        {"Error 401 en la línea 3", false},
        {"authentication", false},
        // 399 characters (many more bytes) is still short enough.
        {"failed to authenticate" + repeat("ñ", 377), true},
        {"failed to authenticate" + repeat("ñ", 378), false},
        {repeat("x", 400) + "invalid api key", false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(auth_errors::is_auth_error_message(r.text), r.want) << r.text.substr(0, 60);
}
