/*
 * Publishes a local repository against fakes of GitHub and checks the stages in turn: refuse what
 * cannot be published, create the repository through the API, add it as origin, push the branch.
 * Finished stages are not undone, so the tests stop the process at different points and check what
 * is left on both sides and what the message says. Publishing works with FakeGithub, which by
 * default hands out local bare repositories. PublishingToGithub adds GithubGitFake, which answers
 * Git under https addresses and records whether the token arrived.
 */
#include <gtest/gtest.h>

#include <thread>

#include "core/github/publish.h"
#include "testing/core_git.h"
#include "testing/fake_github.h"
#include "testing/git_fixture.h"
#include "testing/github_client.h"
#include "testing/github_git_fake.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

using namespace lumvane::core;
using lumvane::base::json;
using lumvane::testing::client_for;
using lumvane::testing::FakeGithub;
using lumvane::testing::git_ok;
using lumvane::testing::GithubGitFake;
using lumvane::testing::TempDir;
namespace fs = std::filesystem;

namespace {

constexpr const char* kToken = "ghp_publishSecret42";
const GithubAccount kAccount{"octocat", kToken};

struct Publishing : ::testing::Test {
    // Must stay declared before work, whose initializer uses it.
    TempDir dir;
    // The space is there to be replaced: the suggested name becomes "Mi-Proyecto". The repository
    // exists once a test has called init_repo.
    fs::path work = dir / "Mi Proyecto";
    std::vector<std::string> lines;

    // Dereferences the result unchecked, so work must already hold a repository.
    Repo open() { return *Repo::open(lumvane::testing::system_git(), work); }
    Repo committed() {
        lumvane::testing::init_repo(work);
        lumvane::testing::commit_files(work, {{"a.txt", "uno\n"}}, "primero");
        return open();
    }
    // The defaults describe a publication without blockers, so a test passes just the argument it
    // varies. Progress is appended to lines, which gathers over all runs of one test. The fixed
    // false is sent as "private".
    Result<CreatedRepo> run(const FakeGithub& fake, const Repo& repo,
                            const std::optional<GithubAccount>& account = kAccount,
                            const std::string& name = "mi-proyecto",
                            const CancelToken& cancel = CancelToken{}) {
        return publish::publish(client_for(fake), repo, account, name, "Mi descripción", false,
                                cancel, [&](const std::string& l) { lines.push_back(l); });
    }
    // Drops the trailing newlines of Git's output, so that it compares equal to plain ids, paths
    // and addresses.
    std::string git_text(const fs::path& where, std::vector<std::string> args) {
        std::string out = git_ok(where, args);
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }
};

// The nested pair becomes a JSON object that maps the token to its login.
const json kTokens = {{kToken, "octocat"}};

}  // namespace

TEST_F(Publishing, InfoReportsTheFirstBlocker) {
    lumvane::testing::init_repo(work);
    git_ok(work, {"remote", "add", "backup", "/elsewhere.git"});
    // The steps build on each other, so their order matters. The remote is removed, then a commit
    // arrives but HEAD is detached, then main is checked out but no account is given, and with the
    // account back no blocker is left.
    struct Step {
        std::function<void()> change;
        std::optional<GithubAccount> account;
        json blocker;
    } steps[] = {
        {[] {}, kAccount, "hasRemote"},  // also without commits: the first wins
        {[&] {
             git_ok(work, {"remote", "remove", "backup"});
         },
         kAccount, "noCommits"},
        {[&] {
             lumvane::testing::commit_files(work, {{"a.txt", "uno\n"}}, "primero");
             git_ok(work, {"checkout", "-q", "--detach"});
         },
         kAccount, "detached"},
        {[&] {
             git_ok(work, {"checkout", "-q", "main"});
         },
         std::nullopt, "noAccount"},
        {[] {}, kAccount, nullptr},
    };
    for (auto& step : steps) {
        step.change();
        auto info = publish::info(open(), step.account);
        ASSERT_TRUE(info) << info.error().message;
        json j = *info;
        EXPECT_EQ(j["blocker"], step.blocker) << j.dump();
        EXPECT_EQ(j["suggestedName"], "Mi-Proyecto");
        if (step.blocker.is_null()) {
            // Comparing the whole object also catches an extra or missing key.
            EXPECT_EQ(j, (json{{"blocker", nullptr},
                               {"message", nullptr},
                               {"suggestedName", "Mi-Proyecto"},
                               {"username", "octocat"}}));
        } else {
            EXPECT_EQ(j["message"], blocker_message(*info->blocker));
            EXPECT_EQ(j["username"], step.account ? json("octocat") : json(nullptr));
        }
    }
    EXPECT_EQ(blocker_message(PublishBlocker::NoAccount),
              "Conecta tu cuenta de GitHub para publicar.");
}

TEST_F(Publishing, CreatesAddsOriginAndPushesTheBranchWithItsUpstream) {
    FakeGithub fake(json{{"tokens", kTokens}});
    Repo repo = committed();
    auto created = run(fake, repo);
    ASSERT_TRUE(created) << created.error().debug();
    const fs::path bare = fake.bare("octocat", "mi-proyecto");
    // The fake gives a local path as the clone address, so the push reaches the bare repository
    // without a network.
    EXPECT_EQ(created->clone_url, bare.string());
    EXPECT_EQ(created->url, "https://github.example/octocat/mi-proyecto");

    // At least two, because the push may add progress lines of its own.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Creando el repo en GitHub: 0%");
    EXPECT_EQ(lines[1], "Añadiendo origin: 50%");
    EXPECT_EQ(git_text(work, {"remote", "get-url", "origin"}), bare.string());
    // These two settings together are the upstream of main.
    EXPECT_EQ(git_text(work, {"config", "branch.main.remote"}), "origin");
    EXPECT_EQ(git_text(work, {"config", "branch.main.merge"}), "refs/heads/main");
    EXPECT_EQ(git_text(bare, {"rev-parse", "refs/heads/main"}), *repo.head());

    auto sent = fake.requests_to("POST", "/api/user/repos");
    ASSERT_EQ(sent.size(), 1u);
    // The recorded body is JSON text inside a string, so it is parsed before comparing and the
    // order of its keys does not matter.
    EXPECT_EQ(
        json::parse(sent[0]["body"].get<std::string>()),
        (json{{"description", "Mi descripción"}, {"name", "mi-proyecto"}, {"private", false}}));
}

TEST_F(Publishing, RefusalsBeforeAnythingChanges) {
    FakeGithub fake(json{{"tokens", kTokens}});
    Repo repo = committed();
    struct Case {
        std::optional<GithubAccount> account;
        std::string name;
        ErrorCode code;
        std::string message;
    } cases[] = {
        {std::nullopt, "ok", ErrorCode::AuthFailed, "Conecta tu cuenta de GitHub para publicar."},
        {kAccount, "mi repo", ErrorCode::InvalidParams,
         "El nombre del repo solo puede tener letras sin acentos, números, «.», «_» y «-» "
         "(máximo 100)."},
    };
    for (const auto& c : cases) {
        auto r = run(fake, repo, c.account, c.name);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().code, c.code);
        EXPECT_EQ(r.error().message, c.message);
    }
    // With a remote present the missing account is no longer what gets reported: the run without
    // an account gave AuthFailed above and gives InvalidParams here.
    git_ok(work, {"remote", "add", "backup", "/elsewhere.git"});
    // The first blocker wins, with or without an account.
    for (const auto& account :
         {std::optional<GithubAccount>(kAccount), std::optional<GithubAccount>()}) {
        auto r = run(fake, repo, account);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code, ErrorCode::InvalidParams);
        EXPECT_EQ(r.error().message, "Este repositorio ya tiene un remoto.");
    }

    // Both records span all four runs above, so none of the refusals got as far as the first
    // progress line or a request.
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(fake.requests().empty());
}

TEST_F(Publishing, ANameAlreadyOnTheAccountChangesNothingHere) {
    FakeGithub fake(json{{"tokens", kTokens}, {"existing", {"octocat/mi-proyecto"}}});
    Repo repo = committed();
    auto r = run(fake, repo);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, ErrorCode::RemoteExists);
    EXPECT_EQ(r.error().message, "Ya tienes un repo con ese nombre en GitHub.");
    EXPECT_EQ(git_text(work, {"remote"}), "");
    // The first line is reported before GitHub answers; the line about origin is missing because
    // that stage was not reached.
    EXPECT_EQ(lines, std::vector<std::string>{"Creando el repo en GitHub: 0%"});
}

TEST_F(Publishing, AnOriginThatCannotBeAddedNamesTheCloneAddress) {
    // The scripted answer reports success but carries an ext:: address, a Git transport that runs
    // a command. Creation therefore succeeds and adding the remote is refused, so the message has
    // to give the address for adding it by hand.
    FakeGithub fake(json{{"routes",
                          {{"POST /api/user/repos",
                            {{{"status", 201},
                              {"json",
                               {{"html_url", "https://github.example/octocat/x"},
                                {"clone_url", "ext::git-evil"}}}}}}}}});
    Repo repo = committed();
    auto r = run(fake, repo);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, ErrorCode::InvalidParams);
    EXPECT_EQ(r.error().message,
              "El repo se creó en GitHub, pero no se pudo añadir como remoto: Tipo de URL no "
              "permitido. Añádelo con «Añadir remoto…» (ext::git-evil).");
    EXPECT_FALSE(r.error().detail);
    EXPECT_EQ(git_text(work, {"remote"}), "");
}

TEST_F(Publishing, ACancelDuringCreationStopsAfterOriginIsAdded) {
    // Supplies the gate: its path must be known before gated can be constructed with it in a
    // route.
    FakeGithub fake(json{{"tokens", kTokens}});
    FakeGithub gated(
        json{{"tokens", kTokens},
             {"routes", {{"POST /api/user/repos", {{{"gate", fake.gate().string()}}}}}}});
    Repo repo = committed();
    CancelToken cancel;
    // The order in this thread fixes the moment of the cancel: the request has arrived, the cancel
    // is set, and then the gate lets the answer go. Opening the gate first could let the
    // publication finish uncancelled.
    std::thread canceller([&] {
        gated.wait_for_request("POST", "/api/user/repos");
        cancel.cancel();
        fake.open_gate();
    });
    auto r = run(gated, repo, kAccount, "mi-proyecto", cancel);
    // Joined before the first ASSERT, which returns from the test when it fails; destroying a
    // thread that is still joinable ends the process.
    canceller.join();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, ErrorCode::Cancelled);
    EXPECT_EQ(r.error().message,
              "Publicación cancelada: el repo ya está en GitHub como origin. Pulsa «Push» para "
              "subir la rama.");
    EXPECT_EQ(git_text(work, {"remote", "get-url", "origin"}),
              gated.bare("octocat", "mi-proyecto").string());
    // No refs at all: origin was added, but the branch was not pushed.
    EXPECT_EQ(git_text(gated.bare("octocat", "mi-proyecto"), {"for-each-ref"}), "");
}

// GitHub's git side, reached by its https address, demanding the token.
struct PublishingToGithub : Publishing {
    // Has to run before the publication, so that the Git processes it starts see these variables.
    void point_git_at(const GithubGitFake& git_side) {
        std::vector<std::pair<std::string, std::optional<std::string>>> vars;
        for (const auto& [k, v] : git_side.git_env()) vars.emplace_back(k, v);
        env.emplace(std::move(vars));
    }
    // Created repositories land where the git side serves them.
    static fs::path served_root(GithubGitFake& git_side) {
        // Owner and repository are the last two parts of the path, so going up twice gives the
        // root shared by all owners. The repository name is arbitrary.
        return git_side.bare("octocat", "unused").parent_path().parent_path();
    }
    // Optional because the values are known only once a test has created its git side.
    std::optional<lumvane::testing::ScopedEnv> env;
};

TEST_F(PublishingToGithub, ThePushCarriesTheAccountsToken) {
    GithubGitFake git_side("octocat", kToken);
    point_git_at(git_side);
    FakeGithub fake(json{{"tokens", kTokens}, {"clone_base", "https://github.com/"}},
                    served_root(git_side));
    Repo repo = committed();
    auto created = run(fake, repo);
    ASSERT_TRUE(created) << created.error().debug();
    EXPECT_EQ(created->clone_url, "https://github.com/octocat/mi-proyecto.git");
    EXPECT_EQ(git_text(fake.bare("octocat", "mi-proyecto"), {"rev-parse", "refs/heads/main"}),
              *repo.head());
    // Git may ask first without credentials and repeat with them, so one accepted request is
    // enough. The token, however, must stay out of the command lines of every request.
    bool authenticated = false;
    for (const auto& r : git_side.requests()) {
        EXPECT_TRUE(r["tokenInCommandLines"].empty()) << r.dump();
        authenticated = authenticated || r["auth"] == "ok";
    }
    EXPECT_TRUE(authenticated);
}

TEST_F(PublishingToGithub, AFailedPushSaysWhatIsLeft) {
    // The API and the git side expect different tokens, so the creation succeeds and the push is
    // refused.
    GithubGitFake git_side("octocat", "ghp_someOtherToken");
    point_git_at(git_side);
    FakeGithub fake(json{{"tokens", kTokens}, {"clone_base", "https://github.com/"}},
                    served_root(git_side));
    Repo repo = committed();
    auto r = run(fake, repo);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, ErrorCode::AuthFailed) << r.error().debug();
    EXPECT_TRUE(
        r.error().message.starts_with("El repo se creó en GitHub, pero falta subir la "
                                      "rama: "))
        << r.error().message;
    EXPECT_TRUE(r.error().message.ends_with(" Pulsa «Push» para completarlo."));
    EXPECT_TRUE(r.error().detail);
    // The error carries a detail here, so the full debug text is searched for the token.
    EXPECT_EQ(r.error().debug().find(kToken), std::string::npos);
    // The repository exists and is origin; only the branch is missing there.
    EXPECT_EQ(git_text(work, {"remote", "get-url", "origin"}),
              "https://github.com/octocat/mi-proyecto.git");
    EXPECT_EQ(git_text(fake.bare("octocat", "mi-proyecto"), {"for-each-ref"}), "");
}

// The clone address comes from GitHub's answer: one that names another owner
// gets the push but not the token.
TEST_F(PublishingToGithub, ACloneAddressOfAnotherOwnerGetsNoToken) {
    GithubGitFake git_side("octocat", kToken);
    point_git_at(git_side);
    // The other owner's repository is set up too, so that the push is refused for the missing
    // token.
    git_side.bare("otro", "mi-proyecto");
    const std::string elsewhere = GithubGitFake::url("otro", "mi-proyecto");
    FakeGithub fake(json{{"tokens", kTokens},
                         {"routes",
                          {{"POST /api/user/repos",
                            {FakeGithub::answer(201, {{"html_url", "https://github.example/x"},
                                                      {"clone_url", elsewhere}})}}}}});
    Repo repo = committed();
    auto r = run(fake, repo);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, ErrorCode::AuthFailed) << r.error().debug();
    EXPECT_EQ(git_text(work, {"remote", "get-url", "origin"}), elsewhere);
    // Without any request the loop below would pass and prove nothing.
    ASSERT_FALSE(git_side.requests().empty());
    for (const auto& req : git_side.requests()) EXPECT_EQ(req["auth"], "missing") << req.dump();
}
