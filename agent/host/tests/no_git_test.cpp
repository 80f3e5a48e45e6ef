// An engine whose start-up found no git: what each kind of request answers.
#include <gtest/gtest.h>

#include "agent.h"
#include "handlers/dispatch.h"

using namespace lumvane::host;

namespace {

// Serves both as the error the agent is built with and as the expected message, so the tests show
// that it reaches the answer unchanged.
constexpr const char* kNoGit = "Git no está instalado.";
constexpr const char* kKnownId = "00000000000000aa";

// Passes an error where the agent would get its git, and keeps the registry in memory. One
// repository is remembered under kKnownId, so a request can get past the id check and stop at the
// missing git.
AgentPtr agent_without_git() {
    auto agent = std::make_shared<Agent>(
        "/datos", std::move(*lumvane::core::Store::open(":memory:")),
        lumvane::core::Error::make(ErrorCode::GitNotFound, kNoGit),
        lumvane::core::GitHub::from_env(), std::make_shared<OutputWriter>(stdout));
    agent->with_store([](lumvane::core::Store& s) { return s.remember(kKnownId, "/r", "r", 1); });
    return agent;
}

}  // namespace

TEST(WithoutGit, HelloStillAnswersAndNamesTheError) {
    auto r = handlers::dispatch(agent_without_git(), "agent.hello", nullptr, "1");
    ASSERT_TRUE(r);
    // Compares the whole object, so a field added to or dropped from the greeting fails here;
    // missing git is reported as data inside a successful answer.
    EXPECT_EQ(*r, json({{"agentVersion", "0.1.0"},
                        {"apiVersion", 3},
                        {"dataDir", "/datos"},
                        {"git", {{"available", false}, {"error", kNoGit}}}}));
}

// Each row breaks one or more conditions, and the error that comes back shows which is checked
// first. A clone without a url complains of the url, but with one it complains of git; a known id
// without further parameters also stops at git.
TEST(WithoutGit, EachGuardFailsInItsOrder) {
    auto agent = agent_without_git();
    struct Case {
        const char* method;
        json params;
        ErrorCode code;
        std::string message;
    } cases[] = {
        // G comes before the parameters.
        {"repo.open", json::object(), ErrorCode::GitNotFound, kNoGit},
        {"repo.init", {{"path", "rel"}}, ErrorCode::GitNotFound, kNoGit},
        {"repo.initCheck", {{"path", "rel"}}, ErrorCode::GitNotFound, kNoGit},
        {"git.identity.get", json::object(), ErrorCode::GitNotFound, kNoGit},
        {"git.identity.set", json::object(), ErrorCode::GitNotFound, kNoGit},
        // ...except in a clone, which reads its address and folder first.
        {"repo.clone", {{"path", "/x"}}, ErrorCode::InvalidParams, "Falta el parámetro «url»."},
        {"repo.clone", {{"url", "u"}, {"path", "/x"}}, ErrorCode::GitNotFound, kNoGit},
        // R: an unknown id is reported before git is looked at.
        {"repo.status",
         {{"repositoryId", "ffffffffffffffff"}},
         ErrorCode::NotFound,
         "Repositorio desconocido. Ábrelo de nuevo."},
        {"history.log",
         {{"repositoryId", "ffffffffffffffff"}},
         ErrorCode::NotFound,
         "Repositorio desconocido. Ábrelo de nuevo."},
        {"repo.status", {{"repositoryId", kKnownId}}, ErrorCode::GitNotFound, kNoGit},
        {"history.commit", {{"repositoryId", kKnownId}}, ErrorCode::GitNotFound, kNoGit},
        {"changes.stage", {{"repositoryId", kKnownId}}, ErrorCode::GitNotFound, kNoGit},
    };
    // One agent serves every row. That works because each request is refused before it changes the
    // registry, which the list below confirms.
    for (const auto& c : cases) {
        auto r = handlers::dispatch(agent, c.method, c.params, "1");
        // Ends the test if a request succeeds, as there would be no error to read below.
        ASSERT_FALSE(r) << c.method;
        EXPECT_EQ(r.error().code, c.code) << c.method << " " << c.params;
        EXPECT_EQ(r.error().message, c.message) << c.method << " " << c.params;
    }
    // Reading and pruning the registry need no git.
    EXPECT_EQ(handlers::dispatch(agent, "repo.list", nullptr, "1")->size(), 1u);
    EXPECT_EQ(*handlers::dispatch(agent, "repo.forget", {{"repositoryId", kKnownId}}, "1"),
              json({{"ok", true}}));
}
