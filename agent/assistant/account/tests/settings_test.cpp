/*
 * Checks which settings file decides the default permission mode and which variable decides the
 * home folder. Each row of the first test writes up to three files into two new temporary folders,
 * one for the project and one for the user, then compares the mode and its origin with the row.
 * The second test sets or unsets HOME and USERPROFILE for one row at a time and compares the
 * folder that comes back.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "assistant/account/home.h"
#include "assistant/account/settings.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

using namespace lumvane::assistant::account::settings::claude_settings;
using lumvane::testing::ScopedEnv;
using lumvane::testing::TempDir;
using lumvane::testing::write_file;

namespace {

// The argument is raw JSON, so a caller can pass a number as well as a text: 3 gives
// "defaultMode":3, while a text must bring its own quotes.
std::string mode_file(const std::string& mode_json) {
    return R"({"model":"x","permissions":{"allow":[],"defaultMode":)" + mode_json + "}}";
}

}  // namespace

TEST(ClaudeSettings, DefaultModeAndWhereItCameFrom) {
    struct Row {
        const char* what;
        std::optional<std::string> local, project, user;  // file contents
        std::optional<std::string> mode;
        // Compared only when a mode is found, so in the rows that expect none this value is just a
        // filler.
        Origin origin;
    };
    const Row rows[] = {
        {"local beats the user", mode_file("\"plan\""), std::nullopt, mode_file("\"acceptEdits\""),
         "plan", Origin::ProjectLocal},
        {"only the user", std::nullopt, std::nullopt, mode_file("\"acceptEdits\""), "acceptEdits",
         Origin::User},
        {"project beats the user", std::nullopt, mode_file("\"default\""),
         mode_file("\"acceptEdits\""), "default", Origin::Project},
        {"a number is skipped", mode_file("3"), mode_file("\"bypassPermissions\""), std::nullopt,
         "bypassPermissions", Origin::Project},
        {"malformed files are skipped", "{", R"({"permissions":"plan"})", mode_file("\"plan\""),
         "plan", Origin::User},
        {"an empty text is a mode", mode_file("\"\""), std::nullopt, mode_file("\"plan\""), "",
         Origin::ProjectLocal},
        {"a top level that is not an object", "[]", std::nullopt, R"({"defaultMode":"plan"})",
         std::nullopt, Origin::User},
        {"no files", std::nullopt, std::nullopt, std::nullopt, std::nullopt, Origin::User},
    };
    for (const Row& r : rows) {
        TempDir project, claude_dir;
        if (r.local) write_file(project / ".claude/settings.local.json", *r.local);
        if (r.project) write_file(project / ".claude/settings.json", *r.project);
        if (r.user) write_file(claude_dir / "settings.json", *r.user);
        std::optional<ReadMode> got = default_mode(project.path(), claude_dir.path());
        ASSERT_EQ(got.has_value(), r.mode.has_value()) << r.what;
        if (got) {
            EXPECT_EQ(got->mode, *r.mode) << r.what;
            EXPECT_EQ(got->origin, r.origin) << r.what;
        }
        // The user-only lookup must match a direct read of that one file, even in rows where a
        // project file wins.
        std::optional<std::string> user =
            r.user ? mode_in(claude_dir / "settings.json") : std::nullopt;
        EXPECT_EQ(user_default_mode(claude_dir.path()), user) << r.what;
    }
}

TEST(HomeDir, HomeThenUserProfile) {
    struct Row {
        std::optional<std::string> home, profile;
        std::string want;
    };
    // An empty HOME still counts as set and hides the profile; only an unset HOME falls through to
    // USERPROFILE.
    const Row rows[] = {
        {"/casa", "/perfil", "/casa"},
        {std::nullopt, "/perfil", "/perfil"},
        {"", "/perfil", ""},
        {std::nullopt, std::nullopt, ""},
    };
    for (const Row& r : rows) {
        ScopedEnv env({{"HOME", r.home}, {"USERPROFILE", r.profile}});
        EXPECT_EQ(lumvane::assistant::account::home_dir(), r.want) << r.home.value_or("<unset>");
    }
}
