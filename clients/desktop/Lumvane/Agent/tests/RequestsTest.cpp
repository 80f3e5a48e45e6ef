/*
 * Checks the request builders at two levels: what they send, at run time, and which result type
 * they carry, at compile time. One test builds a table that pairs a real request with the method
 * and JSON written out by hand, then compares both halves row by row. The static assertions after
 * it cover the type that the table drops. No engine is started and nothing is sent, so a failure
 * here points at a builder or at an expectation, not at the transport.
 */
#include <gtest/gtest.h>

#include "Lumvane/Agent/AccountAiRequests.h"
#include "Lumvane/Agent/BranchRemoteRequests.h"
#include "Lumvane/Agent/ClaudeRequests.h"
#include "Lumvane/Agent/RepositoryRequests.h"
#include "TestSupport.h"

namespace lumvane::app {
namespace {

namespace r = requests;

// A request without its result type, so that builders with different results fit in one array of
// rows.
struct Sent {
    QString method;
    Json params;
};

// T is deduced from the builder's return value and then dropped. Method and params are copied out,
// so a row stays valid after the temporary request is gone.
template <class T>
Sent sent(const EngineRequest<T>& request) {
    return {request.method, request.params};
}

// What reaches the engine for each request: the method and exactly these parameters.
TEST(Requests, MethodsAndParameters) {
    // The name with a space must arrive as one string, neither split nor quoted.
    const QStringList paths{"a.txt", "b c.txt"};
    // The JSON library reads a braced list as an object only when each element is itself a pair
    // starting with a string. Two plain strings therefore give an array, while {{"path", "x"}}
    // gives an object.
    const Json pathList = {"a.txt", "b c.txt"};
    // The left half is what the builder made, the right half what the engine must get. Rows for
    // the same method pin down when a key is left out: claudeSetPath gives {} for both nullopt and
    // a null QString, and claudeSend drops an empty model, effort, mode or attachment list. Other
    // empty values must stay: claudeSetAgent turns nullopt into "agent": "", and claudeCommands
    // keeps "draft": "".
    const std::pair<Sent, Sent> rows[] = {
        {sent(r::agentHello()), {"agent.hello", Json::object()}},
        {sent(r::repoClone("https://h/r.git", "/p")),
         {"repo.clone", {{"url", "https://h/r.git"}, {"path", "/p"}}}},
        {sent(r::repoForget("ab")), {"repo.forget", {{"repositoryId", "ab"}}}},
        {sent(r::repoInitCheck("/p")), {"repo.initCheck", {{"path", "/p"}}}},
        {sent(r::repoStatus()), {"repo.status", Json::object()}},
        {sent(r::recentRepoStatus("ab")), {"repo.status", {{"repositoryId", "ab"}}}},
        {sent(r::historyLog()), {"history.log", {{"all", true}, {"limit", 300}}}},
        {sent(r::recentRepoLastCommit("ab")),
         {"history.log", {{"repositoryId", "ab"}, {"limit", 1}}}},
        {sent(r::historyDiff("a1", "x")), {"history.diff", {{"sha", "a1"}, {"path", "x"}}}},
        {sent(r::changesDiff("x", true)), {"changes.diff", {{"path", "x"}, {"staged", true}}}},
        {sent(r::changesStage(paths)), {"changes.stage", {{"paths", pathList}}}},
        {sent(r::changesStageAll()), {"changes.stage", {{"all", true}}}},
        {sent(r::changesDiscard(paths, "t")),
         {"changes.discard", {{"paths", pathList}, {"previewToken", "t"}}}},
        {sent(r::conflictResolve("x", "ours")),
         {"conflict.resolve", {{"path", "x"}, {"resolution", {{"strategy", "ours"}}}}}},
        {sent(r::conflictResolve("x", "content", QString("hola\n"))),
         {"conflict.resolve",
          {{"path", "x"}, {"resolution", {{"strategy", "content"}, {"content", "hola\n"}}}}}},
        {sent(r::branchCreate("tema", false)),
         {"branch.create", {{"name", "tema"}, {"checkout", false}}}},
        {sent(r::branchMerge("tema", "t")),
         {"branch.merge", {{"source", "tema"}, {"previewToken", "t"}}}},
        {sent(r::remoteCheck("ab", "origin")),
         {"remote.check", {{"repositoryId", "ab"}, {"remote", "origin"}}}},
        {sent(r::remotePull("t")), {"remote.pull", {{"previewToken", "t"}}}},
        {sent(r::remotePublish("web", "", true)),
         {"remote.publish", {{"name", "web"}, {"description", ""}, {"private", true}}}},
        {sent(r::accountsConfigure({{"github", "github.com", "ana", "gho_x"}})),
         {"accounts.configure",
          {{"accounts",
            {{{"kind", "github"},
              {"host", "github.com"},
              {"username", "ana"},
              {"token", "gho_x"}}}}}}},
        {sent(r::accountsConfigure({})), {"accounts.configure", {{"accounts", Json::array()}}}},
        {sent(r::aiConfigure("openai", "k", "m", std::nullopt)),
         {"ai.configure", {{"provider", "openai"}, {"apiKey", "k"}, {"model", "m"}}}},
        {sent(r::aiConfigure("custom", "k", "m", QString("http://127.0.0.1:1"))),
         {"ai.configure",
          {{"provider", "custom"},
           {"apiKey", "k"},
           {"model", "m"},
           {"baseUrl", "http://127.0.0.1:1"}}}},
        {sent(r::aiExplainError("e", "c")),
         {"ai.explainError", {{"error", "e"}, {"context", "c"}}}},
        {sent(r::claudeSetPath(std::nullopt)), {"claude.setPath", Json::object()}},
        {sent(r::claudeSetPath(QString())), {"claude.setPath", Json::object()}},
        {sent(r::claudeSetPath(QString("/usr/bin/claude"))),
         {"claude.setPath", {{"path", "/usr/bin/claude"}}}},
        {sent(r::claudeSetAgent("c", std::nullopt)),
         {"claude.setAgent", {{"chatId", "c"}, {"agent", ""}}}},
        {sent(r::claudeAnswer("c", "q", {{"¿Color?", "Azul"}})),
         {"claude.answer",
          {{"chatId", "c"}, {"requestId", "q"}, {"answers", {{"¿Color?", "Azul"}}}}}},
        {sent(r::claudeStatus()), {"claude.status", Json::object()}},
        {sent(r::claudeSessions("ab")), {"claude.sessions", {{"repositoryId", "ab"}}}},
        {sent(r::claudeOpen("ab", std::nullopt)), {"claude.open", {{"repositoryId", "ab"}}}},
        {sent(r::claudeOpen("ab", QString("s-1"))),
         {"claude.open", {{"repositoryId", "ab"}, {"sessionId", "s-1"}}}},
        {sent(r::claudeResolveConflicts("ab")),
         {"claude.resolveConflicts", {{"repositoryId", "ab"}}}},
        {sent(r::claudeSnapshot("c")), {"claude.snapshot", {{"chatId", "c"}}}},
        {sent(r::claudeCommands("ab", "")),
         {"claude.commands", {{"repositoryId", "ab"}, {"draft", ""}}}},
        {sent(r::claudeAgents("ab")), {"claude.agents", {{"repositoryId", "ab"}}}},
        {sent(r::claudeTrust("ab")), {"claude.trust", {{"repositoryId", "ab"}}}},
        {sent(r::claudeSend("c", "hola", {}, "", "", "")),
         {"claude.send", {{"chatId", "c"}, {"text", "hola"}}}},
        {sent(r::claudeSend("c", "hola", {"/r/a.txt", "/r/b"}, "opus", "", "")),
         {"claude.send",
          {{"chatId", "c"},
           {"text", "hola"},
           {"attachments", {"/r/a.txt", "/r/b"}},
           {"model", "opus"}}}},
        {sent(r::claudeSend("c", "hola", {}, "", "high", "default")),
         {"claude.send",
          {{"chatId", "c"}, {"text", "hola"}, {"effort", "high"}, {"permissionMode", "default"}}}},
    };
    // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run reports each
    // wrong row.
    for (const auto& [actual, expected] : rows) {
        EXPECT_EQ(actual.method, expected.method);
        // Key order does not matter in this comparison, but array order does, and an extra or
        // missing key fails. The method name is added because the params alone may not tell which
        // row broke.
        EXPECT_EQ(actual.params, expected.params) << expected.method.toStdString();
    }
}

// Which results may be null is part of each method's contract.
static_assert(std::is_same_v<decltype(r::repoStatus())::ResultType, RepoStatus>);
// Differs from repoStatus above only in the optional, so swapping the two builders' types stops
// the build.
static_assert(
    std::is_same_v<decltype(r::repoStatusIfAny())::ResultType, std::optional<RepoStatus>>);
// The call sits inside decltype and is never run; the empty argument only has to compile.
static_assert(std::is_same_v<decltype(r::repoOpen(""))::ResultType, RepoInfo>);
static_assert(std::is_same_v<decltype(r::aiStatus())::ResultType, std::optional<AIStatus>>);
// With no optional here, an empty list is the way to say that there are no conflicts.
static_assert(std::is_same_v<decltype(r::conflictList())::ResultType, QStringList>);
static_assert(std::is_same_v<decltype(r::claudeStatus())::ResultType, std::optional<ClaudeStatus>>);
static_assert(
    std::is_same_v<decltype(r::claudeSnapshot(""))::ResultType, std::optional<ChatSnapshot>>);
// Unlike claudeSnapshot, opening must yield a chat, so callers have no empty case to handle.
static_assert(std::is_same_v<decltype(r::claudeOpen("", {}))::ResultType, ChatSnapshot>);

}  // namespace
}  // namespace lumvane::app
