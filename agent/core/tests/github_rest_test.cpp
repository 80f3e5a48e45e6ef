/*
 * Checks the GitHub REST calls that use a token, namely looking up the user and creating a repo,
 * along with the local check of repo names. The fake is set up in one of two ways: with known
 * tokens it behaves like an account, and with scripted routes it returns the listed replies in
 * order. Tests compare the result or the error with its Spanish message, and read the recorded
 * requests to see what was sent, or that nothing was.
 */
#include <gtest/gtest.h>

#include "core/github/github.h"
#include "testing/fake_github.h"
#include "testing/github_client.h"

using namespace lumvane::core;
using lumvane::base::json;
using lumvane::testing::client_for;
using lumvane::testing::FakeGithub;

namespace {

constexpr auto answer = &FakeGithub::answer;

// Maps a token to the login it belongs to; the fake uses that login as the owner of the repos it
// creates.
const json kTokens = {{"tok-good", "octocat"}};

}  // namespace

TEST(GithubUser, AGoodTokenGivesTheLoginWithTheRestHeaders) {
    FakeGithub fake(json{{"tokens", kTokens}});
    auto login = client_for(fake).user("tok-good");
    ASSERT_TRUE(login) << login.error().message;
    EXPECT_EQ(*login, "octocat");
    auto sent = fake.requests_to("GET", "/api/user");
    ASSERT_EQ(sent.size(), 1u);
    const json& h = sent[0]["headers"];
    EXPECT_EQ(h["authorization"], "Bearer tok-good");
    EXPECT_EQ(h["accept"], "application/vnd.github+json");
    EXPECT_EQ(h["x-github-api-version"], "2022-11-28");
    EXPECT_EQ(h["user-agent"], "Lumvane");
}

TEST(GithubUser, Failures) {
    const char* reconnect = "Vuelve a conectar la cuenta de GitHub en Ajustes › Cuentas.";
    // Both 401 and 403 ask the user to reconnect, even with a null body. A 200 that is not JSON,
    // or whose login is not a string, is an unexpected reply. For a 500 the message field is
    // quoted when there is one, with a fixed text in its place otherwise.
    struct Case {
        json answer;
        ErrorCode code;
        std::string message;
    } cases[] = {
        {answer(401, {{"message", "Bad credentials"}}), ErrorCode::AuthFailed, reconnect},
        {answer(403, nullptr), ErrorCode::AuthFailed, reconnect},
        {json{{"status", 200}, {"raw", "not json"}}, ErrorCode::GitFailed,
         "GitHub ha dado una respuesta inesperada. Inténtalo de nuevo."},
        {answer(200, {{"login", 7}}), ErrorCode::GitFailed,
         "GitHub ha dado una respuesta inesperada. Inténtalo de nuevo."},
        {json{{"status", 500}, {"raw", "oops"}}, ErrorCode::GitFailed,
         "GitHub devolvió un error (500): error desconocido"},
        {answer(500, {{"message", "token tok-x leaked, tok-x again"}}), ErrorCode::GitFailed,
         "GitHub devolvió un error (500): token *** leaked, *** again"},
    };
    json routes = json::array();
    for (const auto& c : cases) routes.push_back(c.answer);
    FakeGithub fake(json{{"routes", {{"GET /api/user", routes}}}});
    auto gh = client_for(fake);
    for (const auto& c : cases) {
        // This must be the same token that the last row echoes: the client masks it wherever it
        // occurs in GitHub's message, so "token tok-x leaked, tok-x again" becomes "token ***
        // leaked, *** again".
        auto r = gh.user("tok-x");
        ASSERT_FALSE(r) << c.answer.dump();
        EXPECT_EQ(r.error().code, c.code) << c.answer.dump();
        EXPECT_EQ(r.error().message, c.message);
        EXPECT_FALSE(r.error().detail);
    }
}

TEST(GithubUser, ATokenThatCannotBeAHeaderIsNeverSent) {
    FakeGithub fake(json{{"tokens", kTokens}});
    // The part before the line break is a token the fake knows, so the failure comes from the CR
    // and LF, which would otherwise start a second header line.
    auto r = client_for(fake).user("tok-good\r\nX-Extra: 1");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, ErrorCode::AuthFailed);
    // Covers requests to every route, which proves the token was refused before anything was sent.
    EXPECT_TRUE(fake.requests().empty());
}

TEST(GithubCreateRepo, CreatesUnderTheTokensUser) {
    FakeGithub fake(json{{"tokens", kTokens}});
    auto created = client_for(fake).create_repo("tok-good", "mi-repo", "", true);
    ASSERT_TRUE(created) << created.error().message;
    EXPECT_EQ(created->url, "https://github.example/octocat/mi-repo");
    // The fake gives a path on disk as the clone URL, pointing to a bare repo that it really
    // creates.
    EXPECT_EQ(created->clone_url, fake.bare("octocat", "mi-repo").string());
    // Every git repo has a HEAD file, so finding it shows more than an empty directory.
    EXPECT_TRUE(std::filesystem::exists(fake.bare("octocat", "mi-repo") / "HEAD"));
    auto sent = fake.requests_to("POST", "/api/user/repos");
    ASSERT_EQ(sent.size(), 1u);
    // The body is recorded as text; parsing it makes the comparison independent of key order. An
    // empty description is still sent.
    EXPECT_EQ(json::parse(sent[0]["body"].get<std::string>()),
              (json{{"description", ""}, {"name", "mi-repo"}, {"private", true}}));
    EXPECT_EQ(sent[0]["headers"]["authorization"], "Bearer tok-good");
    EXPECT_EQ(json(*created), (json{{"cloneUrl", created->clone_url}, {"url", created->url}}));
}

TEST(GithubCreateRepo, Refusals) {
    // A 422 has two meanings: an entry in errors saying the name already exists gives
    // RemoteExists, and anything else gives InvalidParams with GitHub's own message. The 201 row
    // lacks the clone URL, so a success status alone is not enough.
    struct Case {
        json answer;
        ErrorCode code;
        const char* message;
    } cases[] = {
        {answer(422, {{"message", "Repository creation failed."},
                      {"errors", {{{"message", "name already exists on this account"}}}}}),
         ErrorCode::RemoteExists, "Ya tienes un repo con ese nombre en GitHub."},
        {answer(422, {{"message", "Validation Failed"}, {"errors", {{{"code", "custom"}}}}}),
         ErrorCode::InvalidParams, "GitHub no acepta el repo: Validation Failed"},
        {answer(401, {{"message", "Bad credentials"}}), ErrorCode::AuthFailed,
         "Vuelve a conectar la cuenta de GitHub en Ajustes › Cuentas."},
        {answer(201, {{"html_url", "https://github.example/o/r"}}), ErrorCode::GitFailed,
         "GitHub ha dado una respuesta inesperada. Inténtalo de nuevo."},
    };
    json routes = json::array();
    for (const auto& c : cases) routes.push_back(c.answer);
    FakeGithub fake(json{{"routes", {{"POST /api/user/repos", routes}}}});
    auto gh = client_for(fake);
    for (const auto& c : cases) {
        // The name passes the local check, so each call reaches the fake and takes its scripted
        // reply.
        auto r = gh.create_repo("tok", "repo", "d", false);
        ASSERT_FALSE(r) << c.answer.dump();
        EXPECT_EQ(r.error().code, c.code) << c.answer.dump();
        EXPECT_EQ(r.error().message, c.message);
    }
}

TEST(GithubCreateRepo, ANameAlreadyOnTheAccount) {
    // Here the refusal comes from the fake's own list of repos, written as owner/name, where the
    // owner is the login behind tok-good.
    FakeGithub fake(json{{"tokens", kTokens}, {"existing", {"octocat/taken"}}});
    auto r = client_for(fake).create_repo("tok-good", "taken", "", true);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, ErrorCode::RemoteExists);
    EXPECT_EQ(r.error().message, "Ya tienes un repo con ese nombre en GitHub.");
}

TEST(GithubCreateRepo, ABadNameIsRefusedWithoutAsking) {
    FakeGithub fake(json{{"tokens", kTokens}});
    auto r = client_for(fake).create_repo("tok-good", "mi repo", "", true);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, ErrorCode::InvalidParams);
    // The space is caught by the local name check, so no request goes out.
    EXPECT_TRUE(fake.requests().empty());
}

TEST(GithubRepoName, Validation) {
    std::string hundred(100, 'a');
    // The length limit is tested on both sides: 100 characters pass and 101 fail. Only "." and
    // ".." are refused among the names made of dots; "..." and a leading dot are fine. The
    // accented letter fails because only unaccented ones are allowed.
    struct Case {
        std::string name;
        bool ok;
    } cases[] = {
        {"a", true},    {hundred, true}, {"...", true}, {".hidden", true},      {"a_b-c.d", true},
        {"", false},    {".", false},    {"..", false}, {hundred + "a", false}, {"mi repo", false},
        {"año", false}, {"a/b", false},
    };
    for (const auto& c : cases) {
        auto r = github::validate_repo_name(c.name);
        EXPECT_EQ(static_cast<bool>(r), c.ok) << c.name;
        if (!r) {
            // One message serves every kind of refusal, so it states the whole rule instead of the
            // part that was broken.
            EXPECT_EQ(r.error().message,
                      "El nombre del repo solo puede tener letras sin acentos, números, «.», «_» y "
                      "«-» (máximo 100).");
        }
    }
}
