// The remote a push goes to, as the engine picks it, from the branch's upstream or the remotes.
#include <gtest/gtest.h>

#include "Lumvane/PushTarget.h"

namespace lumvane::app {
namespace {

// Each case gives pushRemote() an upstream and a list of remotes and compares the name it picks,
// where an empty result means that no remote could be decided.
TEST(PushTarget, TheUpstreamsRemoteElseTheOnlyOneElseOrigin) {
    const Remote origin{"origin", "https://h/o.git", ""};
    const Remote copy{"copia", "https://h/c.git", "ssh://h/c.git"};
    const Remote nested{"origin/espejo", "https://h/e.git", ""};
    const struct {
        const char* what;
        std::optional<QString> upstream;
        QList<Remote> remotes;
        // Remote names may contain slashes, so "origin/espejo/main" fits both origin and
        // origin/espejo, and the longer wins. An upstream that matches no remote gives nothing,
        // even when origin is listed.
        std::optional<QString> expected;
    } cases[] = {
        {"the upstream's remote", "copia/main", {origin, copy}, "copia"},
        {"the longer of two names that fit",
         "origin/espejo/main",
         {origin, nested},
         "origin/espejo"},
        {"a name that is only a prefix of another", "origin/main", {origin, nested}, "origin"},
        {"an upstream of no listed remote", "otro/main", {origin}, std::nullopt},
        {"no upstream, one remote", std::nullopt, {copy}, "copia"},
        {"no upstream, origin among several", std::nullopt, {copy, origin}, "origin"},
        {"no upstream, several without origin", std::nullopt, {copy, nested}, std::nullopt},
        {"no remote", std::nullopt, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RepoStatus status;
        status.branch = "main";
        status.upstream = c.upstream;
        const std::optional<Remote> found = pushRemote(status, c.remotes);
        EXPECT_EQ(found ? std::optional<QString>(found->name) : std::nullopt, c.expected);
    }
    // Without a status there is no target, not even with a single remote to choose from.
    EXPECT_EQ(pushRemote(std::nullopt, {origin}), std::nullopt);
    // The third field of a remote takes precedence when it is filled in; when empty, the second is
    // used.
    EXPECT_EQ(pushAddress(origin), "https://h/o.git");
    EXPECT_EQ(pushAddress(copy), "ssh://h/c.git");
}

}  // namespace
}  // namespace lumvane::app
