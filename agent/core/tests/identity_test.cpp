/*
 * Reading the git identity, writing the global one and turning it into JSON. The reading test uses
 * a real repository and the system's git; the writing test uses a git that does not exist, so the
 * error code tells whether a call stopped at validation or went on to run git.
 */
#include "core/git/identity.h"
#include "testing/core_git.h"

#include <gtest/gtest.h>

#include "testing/git_fixture.h"
#include "testing/temp_dir.h"

using namespace lumvane::core;
using namespace lumvane::testing;

TEST(Identity, RepositoryFolderSeesItsOwnSettings) {
    TempDir dir;
    init_repo(dir.path());
    git_ok(dir.path(), {"config", "user.name", "  Local  Name "});
    Identity id = commit::identity(lumvane::testing::system_git(), dir.path());
    // The outer spaces go and the two inner ones stay.
    EXPECT_EQ(id.name.value_or(""), "Local  Name");
    EXPECT_EQ(id.email.value_or(""), "ana@example.com");
    git_ok(dir.path(), {"config", "user.email", "   "});
    // A value of blanks alone counts as absent, not as an empty address.
    EXPECT_FALSE(commit::identity(lumvane::testing::system_git(), dir.path()).email);
}

TEST(Identity, InvalidValuesWriteNothing) {
    const std::pair<const char*, const char*> cases[] = {
        {"Ana", "ana.example.com"}, {"Ana", "ana @example.com"}, {"Ana", "ana@exa\u2003mple.com"},
        {"   ", "ana@example.com"}, {"", "ana@example.com"},
    };
    // A git that cannot run shows that no write was attempted.
    Git absent{"/nonexistent/git", "2.39.5"};
    for (const auto& [name, email] : cases) {
        auto r = commit::set_global_identity(absent, name, email);
        ASSERT_FALSE(r) << name << " " << email;
        EXPECT_EQ(r.error().code, ErrorCode::InvalidParams) << name << " " << email;
        EXPECT_EQ(r.error().message, "Indica un nombre y un correo válidos.");
    }
    // The counterpart of the cases above: a valid pair gets as far as running git and fails with
    // GitNotFound. It also shows that blanks around the values are dropped before they are
    // checked, since a space inside the address is refused.
    auto valid = commit::set_global_identity(absent, " Ana ", "\tana@example.com ");
    ASSERT_FALSE(valid);
    EXPECT_EQ(valid.error().code, ErrorCode::GitNotFound);
}

TEST(Identity, JsonWritesNullForAbsentValues) {
    EXPECT_EQ(lumvane::base::json(Identity{"Ana", std::nullopt}).dump(),
              R"({"email":null,"name":"Ana"})");
}
