// Fetch, push and check against a GitHub stand-in that demands the account's
// token: it reaches git only through the inline credential helper.
#include <gtest/gtest.h>

#include "core/remote.h"
#include "testing/git_fixture.h"
#include "testing/github_git_fake.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

using namespace lumvane_core;
using lumvane::testing::GithubGitFake;
using lumvane::testing::TempDir;
namespace fs = std::filesystem;

namespace {

// The fake is set up to accept this token for "ana". The first test also searches the temporary
// directory for the same text, so no fixture file may contain it.
constexpr const char* kToken = "ghp_lumvaneSecret0123456789";

// Member order matters: work is built from dir, so dir stays above it. Destruction runs in
// reverse, so env goes while github, which supplied its variables, still exists.
struct GithubRemote : ::testing::Test {
    GithubGitFake github{"ana", kToken};
    std::optional<lumvane::testing::ScopedEnv> env;
    TempDir dir;
    fs::path work = dir / "work";
    Repo repo;

    // The fake's variables are set before the first git command, so the set-up and the runs under
    // test share one environment. The commit gives push something to send.
    void SetUp() override {
        std::vector<std::pair<std::string, std::optional<std::string>>> vars;
        for (const auto& [k, v] : github.git_env()) vars.emplace_back(k, v);
        env.emplace(std::move(vars));
        lumvane::testing::init_repo(work);
        lumvane::testing::commit_files(work, {{"a.txt", "uno\n"}}, "primero");
        repo = *Repo::open(Git{"/usr/bin/git", "2.39.5"}, work);
    }
    // The server refused the run, and git never offered it any credentials.
    void expect_refused_without_token(const Result<Unit>& r) {
        // ASSERT_FALSE returns from this helper alone, not from the calling test; it keeps error()
        // from being read on a success.
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code, ErrorCode::AuthFailed);
        EXPECT_EQ(r.error().message,
                  "No se pudo autenticar con el servidor remoto. Revisa tus credenciales (llavero "
                  "del sistema, token o clave SSH).");
        for (const auto& req : github.requests()) EXPECT_EQ(req["auth"], "missing");
    }
    // The project name is the same for each owner, so two remotes differ only in the owner part of
    // their URL, which is what the token decision depends on.
    void add_remote(const std::string& name, const std::string& owner) {
        github.bare(owner, "proyecto");
        lumvane::testing::git_ok(work,
                                 {"remote", "add", name, GithubGitFake::url(owner, "proyecto")});
    }
};

}  // namespace

TEST_F(GithubRemote, TheOwnersTokenGoesOnlyThroughTheHelper) {
    add_remote("origin", "ana");
    // The login is "Ana" while the repository belongs to "ana", so this passes only if owners are
    // compared without regard to case.
    const GithubAccount account{"Ana", kToken};
    auto checked = remote::check(repo, "origin", account);
    ASSERT_TRUE(checked) << checked.error().debug();
    auto pushed = remote::push(repo, std::nullopt, account, std::nullopt, {});
    ASSERT_TRUE(pushed) << pushed.error().debug();
    auto fetched = remote::fetch(repo, std::nullopt, account, std::nullopt, {});
    ASSERT_TRUE(fetched) << fetched.error().debug();

    auto requests = github.requests();
    ASSERT_FALSE(requests.empty());
    // One accepted request is enough: git may ask without credentials first and offer them only
    // after the server demands them.
    bool authenticated = false;
    for (const auto& r : requests) {
        EXPECT_FALSE(r["tokenInPath"].get<bool>()) << r.dump();
        EXPECT_TRUE(r["tokenInCommandLines"].empty()) << r.dump();
        authenticated = authenticated || r["auth"] == "ok";
    }
    EXPECT_TRUE(authenticated);
    // The search covers the work tree and its .git directory, so a token written into the remote's
    // URL or the configuration would show up here.
    EXPECT_TRUE(lumvane::testing::files_containing(dir.path(), kToken).empty());
}

TEST_F(GithubRemote, NoTokenForAnotherOwnersRepository) {
    add_remote("origin", "otro");
    expect_refused_without_token(
        remote::fetch(repo, std::string("origin"), GithubAccount{"ana", kToken}, std::nullopt, {}));
}

// Fetching every remote touches another owner's repository too, so even the
// account's own one goes without the token.
TEST_F(GithubRemote, NoTokenWhenTheOperationAlsoTouchesAnotherOwner) {
    add_remote("origin", "ana");
    add_remote("fork", "otro");
    expect_refused_without_token(
        remote::fetch(repo, std::nullopt, GithubAccount{"ana", kToken}, std::nullopt, {}));
}

// git pushes to every address of a remote; the decision looks at all of them,
// not only at the one the remote listing keeps.
TEST_F(GithubRemote, NoTokenWhenOneOfSeveralPushAddressesIsAnotherOwners) {
    add_remote("origin", "otro");
    github.bare("ana", "proyecto");
    lumvane::testing::git_ok(
        work, {"config", "--add", "remote.origin.url", GithubGitFake::url("ana", "proyecto")});
    // Checks the premise: --add left origin with two URLs, first otro's and then ana's, and the
    // listing shows ana's. A decision taken from push_url alone would hand over the token.
    ASSERT_EQ(remote::list(repo)->at(0).push_url, GithubGitFake::url("ana", "proyecto"));
    expect_refused_without_token(
        remote::push(repo, std::nullopt, GithubAccount{"ana", kToken}, std::nullopt, {}));
}

TEST_F(GithubRemote, AWrongTokenIsAnAuthenticationFailure) {
    add_remote("origin", "ana");
    // The login matches the owner, so unlike in the refusals above the helper has a token to
    // offer, and the server turns it down. Push and check must both report that as AuthFailed.
    const GithubAccount stale{"ana", "ghp_revoked"};
    auto pushed = remote::push(repo, std::nullopt, stale, std::nullopt, {});
    ASSERT_FALSE(pushed);
    EXPECT_EQ(pushed.error().code, ErrorCode::AuthFailed);
    auto checked = remote::check(repo, "origin", stale);
    EXPECT_EQ(checked.error().code, ErrorCode::AuthFailed);
}
