// Fetch, push and check against a GitHub stand-in that demands the account's
// token: it reaches git only through the inline credential helper.
#include <gtest/gtest.h>

#include "core/git/remote.h"
#include "testing/core_git.h"
#include "testing/git_fixture.h"
#include "testing/github_git_fake.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

using namespace lumvane::core;
using lumvane::testing::GithubGitFake;
using lumvane::testing::TempDir;
namespace fs = std::filesystem;

namespace {

constexpr const char* kToken = "ghp_lumvaneSecret0123456789";

struct GithubRemote : ::testing::Test {
    // The account's old address answers with a move to another host.
    GithubGitFake github{"ana", kToken, {{"/ana/viejo.git", "/otro/proyecto.git"}}};
    std::optional<lumvane::testing::ScopedEnv> env;
    TempDir dir;
    fs::path work = dir / "work";
    Repo repo;

    void SetUp() override {
        std::vector<std::pair<std::string, std::optional<std::string>>> vars;
        for (const auto& [k, v] : github.git_env()) vars.emplace_back(k, v);
        env.emplace(std::move(vars));
        lumvane::testing::init_repo(work);
        lumvane::testing::commit_files(work, {{"a.txt", "uno\n"}}, "primero");
        repo = *Repo::open(lumvane::testing::system_git(), work);
    }
    // The server refused the run, and git never offered it any credentials.
    void expect_refused_without_token(const Result<Unit>& r) {
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code, ErrorCode::AuthFailed);
        EXPECT_EQ(r.error().message,
                  "No se pudo autenticar con el servidor remoto. Revisa tus credenciales (llavero "
                  "del sistema, token o clave SSH).");
        for (const auto& req : github.requests()) EXPECT_EQ(req["auth"], "missing");
    }
    void add_remote(const std::string& name, const std::string& owner) {
        github.bare(owner, "proyecto");
        lumvane::testing::git_ok(work,
                                 {"remote", "add", name, GithubGitFake::url(owner, "proyecto")});
    }
};

}  // namespace

TEST_F(GithubRemote, TheOwnersTokenGoesOnlyThroughTheHelper) {
    add_remote("origin", "ana");
    const GithubAccount account{"Ana", kToken};
    auto checked = remote::check(repo, "origin", account);
    ASSERT_TRUE(checked) << checked.error().debug();
    auto pushed = remote::push(repo, std::nullopt, account, std::nullopt, {});
    ASSERT_TRUE(pushed) << pushed.error().debug();
    auto fetched = remote::fetch(repo, std::nullopt, account, std::nullopt, {});
    ASSERT_TRUE(fetched) << fetched.error().debug();

    auto requests = github.requests();
    ASSERT_FALSE(requests.empty());
    bool authenticated = false;
    for (const auto& r : requests) {
        EXPECT_FALSE(r["tokenInPath"].get<bool>()) << r.dump();
        EXPECT_TRUE(r["tokenInCommandLines"].empty()) << r.dump();
        authenticated = authenticated || r["auth"] == "ok";
    }
    EXPECT_TRUE(authenticated);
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
    ASSERT_EQ(remote::list(repo)->at(0).push_url, GithubGitFake::url("ana", "proyecto"));
    expect_refused_without_token(
        remote::push(repo, std::nullopt, GithubAccount{"ana", kToken}, std::nullopt, {}));
}

TEST_F(GithubRemote, AWrongTokenIsAnAuthenticationFailure) {
    add_remote("origin", "ana");
    const GithubAccount stale{"ana", "ghp_revoked"};
    auto pushed = remote::push(repo, std::nullopt, stale, std::nullopt, {});
    ASSERT_FALSE(pushed);
    EXPECT_EQ(pushed.error().code, ErrorCode::AuthFailed);
    auto checked = remote::check(repo, "origin", stale);
    EXPECT_EQ(checked.error().code, ErrorCode::AuthFailed);
}

// The decision sees the addresses git really contacts: rewrites and extra push
// addresses in the configuration cannot steer the token to another owner.
TEST_F(GithubRemote, RewrittenAddressesOfAnotherOwnerGetNoToken) {
    const std::string own = "https://github.com/ana/";
    const std::string other = "https://github.com/otro/";
    struct Case {
        const char* what;
        std::vector<std::string> config;  // key, value
        bool push;
    } cases[] = {
        {"insteadOf on fetch", {"url." + other + ".insteadOf", own}, false},
        {"pushInsteadOf", {"url." + other + ".pushInsteadOf", own}, true},
        {"pushurl", {"remote.origin.pushurl", other + "proyecto.git"}, true},
    };
    add_remote("origin", "ana");
    github.bare("otro", "proyecto");
    const GithubAccount account{"ana", kToken};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        lumvane::testing::git_ok(work, {"config", c.config[0], c.config[1]});
        expect_refused_without_token(
            c.push ? remote::push(repo, std::nullopt, account, std::nullopt, {})
                   : remote::fetch(repo, std::string("origin"), account, std::nullopt, {}));
        lumvane::testing::git_ok(work, {"config", "--unset", c.config[0]});
    }
}

// A redirect from the account's repository to another host: git follows it,
// and that host's demand for credentials finds no helper that answers it.
TEST_F(GithubRemote, ARedirectToAnotherHostCarriesNoToken) {
    github.bare("otro", "proyecto");
    lumvane::testing::git_ok(work, {"remote", "add", "origin", GithubGitFake::url("ana", "viejo")});
    auto fetched =
        remote::fetch(repo, std::string("origin"), GithubAccount{"ana", kToken}, std::nullopt, {});
    ASSERT_FALSE(fetched);
    EXPECT_EQ(fetched.error().code, ErrorCode::AuthFailed) << fetched.error().debug();
    bool redirected = false;
    for (const auto& r : github.requests()) {
        if (r["host"] == "github.com") continue;
        redirected = true;
        EXPECT_EQ(r["auth"], "missing") << r.dump();
    }
    EXPECT_TRUE(redirected);
}

// The helper answers for https only: the same repository over plain http is
// asked for credentials in vain, even while the token is offered for the run.
TEST_F(GithubRemote, APlainHttpAddressNeverGetsTheToken) {
    add_remote("origin", "ana");
    lumvane::testing::git_ok(work,
                             {"remote", "add", "plain", "http://github.com/ana/proyecto.git"});
    auto fetched =
        remote::fetch(repo, std::nullopt, GithubAccount{"ana", kToken}, std::nullopt, {});
    ASSERT_FALSE(fetched);
    bool plain = false, offered = false;
    for (const auto& r : github.requests()) {
        if (r["tls"] == true) {
            offered = offered || r["auth"] == "ok";
            continue;
        }
        plain = true;
        EXPECT_EQ(r["auth"], "missing") << r.dump();
    }
    EXPECT_TRUE(offered);
    EXPECT_TRUE(plain);
}

// Whatever a run prints while it holds the token (here a pre-push hook that
// prints it in a line of progress's form and refuses) reaches the error and
// the progress lines masked.
TEST_F(GithubRemote, TextsOfARunWithTheTokenNeverShowIt) {
    add_remote("origin", "ana");
    lumvane::testing::write_file(
        work / ".git" / "hooks" / "pre-push",
        std::string("#!/bin/sh\necho \"clave: 1 ") + kToken + "\" >&2\nexit 1\n");
    fs::permissions(work / ".git" / "hooks" / "pre-push", fs::perms::owner_all);
    std::vector<std::string> progress;
    auto pushed = remote::push(repo, std::nullopt, GithubAccount{"ana", kToken}, std::nullopt,
                               [&](const std::string& l) { progress.push_back(l); });
    ASSERT_FALSE(pushed);
    EXPECT_EQ(pushed.error().debug().find(kToken), std::string::npos) << pushed.error().debug();
    EXPECT_NE(pushed.error().detail.value_or("").find("clave: 1 ***"), std::string::npos)
        << pushed.error().debug();
    EXPECT_NE(std::find(progress.begin(), progress.end(), "clave: 1 ***"), progress.end());
    for (const auto& line : progress) EXPECT_EQ(line.find(kToken), std::string::npos) << line;
}
