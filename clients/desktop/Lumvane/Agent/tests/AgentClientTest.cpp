/*
 * Runs the client against a stub engine process and checks what it writes, how it matches answers
 * to callers, and what it does when the engine fails, exits or is stopped. A request's parameters
 * tell the stub how to behave: `answerWith` lists the lines to write back, with $ID standing for
 * the request's own id, and "hold" leaves the request open until "stub.release". `raw` hands back
 * a task that `runTask` waits for, so several requests can be open at once. `start()` returns a
 * failure or nothing, which is why a good start is asserted as false.
 */
#include <signal.h>

#include <gtest/gtest.h>
#include <QFile>

#include "Lumvane/Agent/AccountAiRequests.h"
#include "Lumvane/Agent/BranchRemoteRequests.h"
#include "Lumvane/Agent/RepositoryRequests.h"
#include "StubClient.h"

namespace lumvane::app {
namespace {

using namespace std::chrono_literals;
using testing::agentErrorOf;
using testing::answerWith;
using testing::runTask;
using testing::StubClient;

// "stub.info" reports how the engine process was launched, so the arguments and the environment
// are checked from the engine's side.
TEST(AgentClient, StartsTheEngineWithItsDataDirectoryAndEnvironment) {
    StubClient stub;
    ASSERT_FALSE(stub.client->start());
    const RawReply info = stub.send("stub.info");
    ASSERT_TRUE(info.ok());
    // Two plain strings in braces make a JSON array here, not an object, so this compares the
    // whole argument list and its order.
    EXPECT_EQ(info.value()["args"], (Json{"--data-dir", stub.dataDirectory.path().toStdString()}));
    EXPECT_EQ(info.value()["probe"], "given environment");
}

// "stub.echo" gives back the line it received, which lets the test look at the exact text and not
// just at its meaning.
TEST(AgentClient, WritesOneCompactLinePerRequest) {
    StubClient stub;
    ASSERT_FALSE(stub.client->start());
    const RawReply echo = stub.send("stub.echo", {{"texto", "añadir «x»"}}, "ID-1");
    ASSERT_TRUE(echo.ok());
    const std::string line = echo.value()["line"];
    const Json request = Json::parse(line);
    EXPECT_EQ(request, (Json{{"jsonrpc", "2.0"},
                             {"id", "ID-1"},
                             {"method", "stub.echo"},
                             {"params", {{"texto", "añadir «x»"}}}}));
    // `dump()` writes no spaces and leaves "añadir «x»" as UTF-8, so equality with it fixes both
    // the layout and the escaping.
    EXPECT_EQ(line, request.dump()) << "compact, one line";
    // A request sent without parameters still carries "params", as an empty object.
    EXPECT_EQ(Json::parse(stub.send("stub.echo").value()["line"].get<std::string>())["params"],
              Json::object());
}

// The kind comes from "data.kind", or else is "RPC_" followed by the code: -32601 gives
// "RPC_-32601", and a missing code leaves just "RPC_". Odd or missing parts never turn the error
// into a success or lose its message.
TEST(AgentClient, ErrorObjectsBecomeAgentErrors) {
    struct Case {
        const char* what;
        const char* line;
        AgentError expected;
    };
    // A lock is kept whole or not at all: without an identity, or with an age that is text or
    // negative, the error stays but its lock goes. A null age is allowed and means no age. Of the
    // listed processes, 4712 lacks "git", "4713" has a text as its pid and 7 is no object, so only
    // 4711 and 4799 remain.
    const Case cases[] = {
        {"engine kind and detail",
         R"({"error":{"code":-32000,"data":{"detail":"fatal: x","kind":"GIT_FAILED"},"message":"Falló git."},"id":$ID,"jsonrpc":"2.0"})",
         {"GIT_FAILED", "Falló git.", QString("fatal: x")}},
        {"kind with null detail",
         R"({"error":{"code":-32602,"data":{"detail":null,"kind":"INVALID_PARAMS"},"message":"Falta el parámetro «path»."},"id":$ID,"jsonrpc":"2.0"})",
         {"INVALID_PARAMS", "Falta el parámetro «path».", std::nullopt}},
        {"unknown method, no data",
         R"({"error":{"code":-32601,"message":"Método desconocido: x"},"id":$ID,"jsonrpc":"2.0"})",
         {"RPC_-32601", "Método desconocido: x", std::nullopt}},
        {"detail without kind",
         R"({"error":{"code":-32000,"data":{"detail":"d"},"message":"m"},"id":$ID})",
         {"RPC_-32000", "m", QString("d")}},
        {"no message",
         R"({"error":{"code":-32000},"id":$ID})",
         {"RPC_-32000", "Error desconocido", std::nullopt}},
        {"no code", R"({"error":{"message":"m"},"id":$ID})", {"RPC_", "m", std::nullopt}},
        {"data not an object",
         R"({"error":{"code":1,"data":"x","message":"m"},"id":$ID})",
         {"RPC_1", "m", std::nullopt}},
        {"a lock to offer",
         R"({"error":{"code":-32000,"data":{"detail":"d","kind":"REPO_BUSY","lock":{"ageSeconds":185,"identity":"1:2:3.000000004","path":"/r/.git/index.lock"}},"message":"m"},"id":$ID})",
         {"REPO_BUSY", "m", QString("d"),
          BlockingLock{"/r/.git/index.lock", 185, "1:2:3.000000004"}}},
        {"a lock without its identity",
         R"({"error":{"code":-32000,"data":{"detail":"d","kind":"REPO_BUSY","lock":{"ageSeconds":185,"path":"/r/.git/index.lock"}},"message":"m"},"id":$ID})",
         {"REPO_BUSY", "m", QString("d")}},
        {"a lock whose age is not a number",
         R"({"error":{"code":-32000,"data":{"detail":"d","kind":"REPO_BUSY","lock":{"ageSeconds":"185","identity":"i","path":"/r"}},"message":"m"},"id":$ID})",
         {"REPO_BUSY", "m", QString("d")}},
        {"a lock dated in the future: no age",
         R"({"error":{"code":-32000,"data":{"detail":"d","kind":"REPO_BUSY","lock":{"ageSeconds":null,"identity":"i","path":"/r"}},"message":"m"},"id":$ID})",
         {"REPO_BUSY", "m", QString("d"), BlockingLock{"/r", std::nullopt, "i"}}},
        {"a lock whose age is below zero",
         R"({"error":{"code":-32000,"data":{"detail":"d","kind":"REPO_BUSY","lock":{"ageSeconds":-3,"identity":"i","path":"/r"}},"message":"m"},"id":$ID})",
         {"REPO_BUSY", "m", QString("d")}},
        {"the processes at work, whole entries only",
         R"({"error":{"code":-32000,"data":{"kind":"REPO_BUSY","processes":[)"
         R"({"pid":4711,"name":"git","command":"git commit -a","git":true},)"
         R"({"pid":4712,"name":"vim","command":"vim .git/COMMIT_EDITMSG"},)"
         R"({"pid":"4713","name":"sh","command":"sh","git":false},)"
         R"({"pid":4799,"name":"bash","command":"-bash","git":false},7]},"message":"m"},"id":$ID})",
         {"REPO_BUSY",
          "m",
          std::nullopt,
          std::nullopt,
          {BusyProcess{4711, "git", "git commit -a", true},
           BusyProcess{4799, "bash", "-bash", false}}}},
        {"processes not a list",
         R"({"error":{"code":-32000,"data":{"kind":"REPO_BUSY","processes":{"pid":1}},"message":"m"},"id":$ID})",
         {"REPO_BUSY", "m", std::nullopt}},
    };
    StubClient stub;
    ASSERT_FALSE(stub.client->start());
    // One engine serves every case in turn, so an error answer must also leave the client fit for
    // the next request.
    for (const Case& c : cases) {
        EXPECT_EQ(agentErrorOf(stub.send("test.fail", answerWith({c.line}))), c.expected) << c.what;
    }

    // An error names at most eight processes: any further ones are left out.
    Json many = Json::array();
    for (int pid = 1; pid <= 10; ++pid)
        many.push_back({{"pid", pid}, {"name", "sh"}, {"command", "sh"}, {"git", false}});
    // Given straight to `fromErrorObject`, since this rule needs no engine.
    const Json error = {
        {"code", -32000}, {"message", "m"}, {"data", {{"kind", "REPO_BUSY"}, {"processes", many}}}};
    const QList<BusyProcess> kept = AgentError::fromErrorObject(error).processes;
    // Stops the test here on a wrong size, because `first()` and `last()` below need a list that
    // is not empty. Of pids 1 to 10, the first eight stay in their order.
    ASSERT_EQ(kept.size(), kMostBusyProcesses);
    EXPECT_EQ(kept.first().pid, 1);
    EXPECT_EQ(kept.last().pid, 8);
}

// An answer with neither "result" nor "error" is a success holding JSON null, and a bare `true` is
// passed on without being wrapped.
TEST(AgentClient, ResultsAsSent) {
    StubClient stub;
    ASSERT_FALSE(stub.client->start());
    const RawReply none = stub.send("test.none", answerWith({R"({"id":$ID,"jsonrpc":"2.0"})"}));
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none.value().is_null());
    const RawReply yes = stub.send("test.true", answerWith({R"({"id":$ID,"result":true})"}));
    ASSERT_TRUE(yes.ok());
    EXPECT_EQ(yes.value(), Json(true));
}

// The request's id is the text "12345", so the line with the number 12345 must not match it: ids
// are compared with their JSON type. If that line were taken, the value would be "numeric id". The
// empty line, the broken JSON, the array and the unknown id must neither answer the request nor
// end the connection.
TEST(AgentClient, UnusableLinesAreSkippedAndTheAnswerStillMatches) {
    StubClient stub;
    ASSERT_FALSE(stub.client->start());
    const RawReply reply =
        stub.send("test.noise",
                  answerWith({"", "no es json", "[1]", R"({"id":12345,"result":"numeric id"})",
                              R"({"id":"someone else","result":"unknown id"})",
                              R"({"id":$ID,"result":"mine"})"}),
                  "12345");
    ASSERT_TRUE(reply.ok());
    EXPECT_EQ(reply.value(), "mine");
}

// The three pieces join to {"id":$ID,"result":{"ok":true}}, and only the last one ends in a
// newline. The client has to gather output until that newline before it parses anything.
TEST(AgentClient, OutputSplitAcrossWritesIsOneLine) {
    StubClient stub;
    ASSERT_FALSE(stub.client->start());
    const RawReply reply =
        stub.send("test.chunks", {{"chunks", {R"({"id":$ID,"res)", R"(ult":{"ok")", ":true}}\n"}}});
    ASSERT_TRUE(reply.ok());
    EXPECT_EQ(reply.value(), (Json{{"ok", true}}));
}

// The first line carries both the request's id and a "method"; the method makes it a notification,
// so the request has to stay open until "done" arrives.
TEST(AgentClient, ProgressReachesTheListenerAndNotificationsNeverAnswer) {
    StubClient stub;
    QList<OperationProgress> seen;
    stub.client->setOnProgress(
        [&](const OperationProgress& progress) { seen.push_back(progress); });
    ASSERT_FALSE(stub.client->start());
    const RawReply reply = stub.send(
        "test.progress",
        answerWith({
            R"({"id":$ID,"jsonrpc":"2.0","method":"operation.progress","params":{"message":"Receiving objects:  50%","operationId":"OP","percent":50,"stage":"Receiving objects"}})",
            R"({"jsonrpc":"2.0","method":"operation.progress","params":{"message":"m","operationId":"OP","percent":2.5,"stage":"s"}})",
            R"({"jsonrpc":"2.0","method":"operation.progress","params":{"message":"Resolving","operationId":"OP","percent":null,"stage":"Resolving deltas"}})",
            R"({"jsonrpc":"2.0","method":"other.notice","params":{}})",
            R"({"id":$ID,"result":"done"})",
        }));
    ASSERT_TRUE(reply.ok());
    EXPECT_EQ(reply.value(), "done");
    // Four notifications give two reports: the one with percent 2.5 is dropped because it is not a
    // whole number, and "other.notice" is no progress. A null percent is accepted as no percent,
    // so `seen[1]` is the "Resolving deltas" line.
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0],
              (OperationProgress{"OP", "Receiving objects", 50, "Receiving objects:  50%"}));
    EXPECT_EQ(seen[1].percent, std::nullopt);
}

// Both requests must have gone out before "stub.release" does, so `raw` has to write when it is
// called and not when its task is awaited. Each held answer names its method, which would show if
// the two were swapped.
TEST(AgentClient, AnswersInReverseOrderReachTheirOwnCallers) {
    StubClient stub;
    ASSERT_FALSE(stub.client->start());
    auto first = stub.client->raw("test.first", {{"hold", true}}, newRequestId());
    auto second = stub.client->raw("test.second", {{"hold", true}}, newRequestId());
    ASSERT_TRUE(stub.send("stub.release").ok());
    EXPECT_EQ(runTask(std::move(second)).value(), (Json{{"method", "test.second"}}));
    EXPECT_EQ(runTask(std::move(first)).value(), (Json{{"method", "test.first"}}));
}

// A second request with the id of an open one could not be told apart by its answer. It fails with
// an error that is not an AgentError, and the first request must still get its own answer
// afterwards.
TEST(AgentClient, ARequestIdAlreadyPendingIsRefused) {
    StubClient stub;
    ASSERT_FALSE(stub.client->start());
    auto first = stub.client->raw("test.held", {{"hold", true}}, "SAME");
    const RawReply second =
        stub.send("test.other", answerWith({R"({"id":$ID,"result":2})"}), "SAME");
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(asAgentError(second.error()), nullptr);
    ASSERT_TRUE(stub.send("stub.release").ok());
    EXPECT_EQ(runTask(std::move(first)).value(), (Json{{"method", "test.held"}}));
}

// A client that was never started and one whose program does not exist both answer requests with
// NOT_RUNNING. Only `start()` tells the reason, with the program's path in its text.
TEST(AgentClient, NoEngineMeansNotRunning) {
    StubClient stub;
    EXPECT_EQ(agentErrorOf(stub.send("stub.info")), AgentError::notRunning());
    EXPECT_EQ(AgentError::notRunning().message, "El motor de Lumvane no está en ejecución.");

    StubClient missing(Json::object(), "/nonexistent/lumvane-agent");
    const auto failure = missing.client->start();
    ASSERT_TRUE(failure.has_value());
    EXPECT_TRUE(failure->description.contains("/nonexistent/lumvane-agent"));
    EXPECT_FALSE(missing.client->isRunning());
    EXPECT_EQ(agentErrorOf(missing.send("stub.info")).kind, "NOT_RUNNING");
}

// The second `start()` reports no failure and launches nothing; the unchanged process id shows it.
TEST(AgentClient, StartWhileRunningKeepsTheSameEngine) {
    StubClient stub;
    ASSERT_FALSE(stub.client->start());
    const qint64 pid = stub.enginePid();
    ASSERT_FALSE(stub.client->start());
    EXPECT_EQ(stub.enginePid(), pid);
}

TEST(AgentClient, ExitFailsEveryPendingCallThenRestartsOnce) {
    // The 300 ms leave enough time for the checks that must run while the engine is gone and its
    // successor has not started.
    StubClient stub(Json::object(), STUB_AGENT_PATH, 300ms);
    ASSERT_FALSE(stub.client->start());
    const qint64 firstPid = stub.enginePid();
    auto a = stub.client->raw("test.a", {{"hold", true}}, newRequestId());
    auto b = stub.client->raw("test.b", {{"hold", true}}, newRequestId());
    // The request that makes the engine exit never gets an answer, so it fails like the two held
    // ones. Awaiting it first means the exit has been handled before the others are looked at.
    const RawReply c = runTask(stub.sendExit());

    EXPECT_EQ(agentErrorOf(c), AgentError::disconnected());
    EXPECT_EQ(agentErrorOf(runTask(std::move(a))).kind, "DISCONNECTED");
    EXPECT_EQ(agentErrorOf(runTask(std::move(b))).kind, "DISCONNECTED");
    EXPECT_EQ(AgentError::disconnected().message,
              "Se perdió la conexión con el motor de Lumvane. Reintentando\u2026");
    // Requests open at the exit fail with DISCONNECTED, while one sent after it, before the new
    // engine is up, fails with NOT_RUNNING.
    EXPECT_EQ(agentErrorOf(stub.send("stub.info")).kind, "NOT_RUNNING") << "before the restart";

    ASSERT_TRUE(testing::waitUntil([&] { return stub.restarts == 1; }));
    const qint64 secondPid = stub.enginePid();
    EXPECT_GT(secondPid, 0);
    EXPECT_NE(secondPid, firstPid);
    // Waits a little longer, since a second restart would come only after the first was counted.
    testing::settle(50ms);
    EXPECT_EQ(stub.restarts, 1);
}

// Exits 1 to 3 are each followed by a restart, which the loop waits for before it sends the next.
// The fourth finds three restarts within the window and is refused, so the loop does not wait
// after it.
TEST(AgentClient, FourExitsWithinAMinuteGiveThreeRestarts) {
    StubClient stub;
    ASSERT_FALSE(stub.client->start());
    for (int exitNumber = 1; exitNumber <= 4; ++exitNumber) {
        ASSERT_TRUE(stub.client->isRunning()) << "exit " << exitNumber;
        EXPECT_EQ(agentErrorOf(runTask(stub.sendExit())).kind, "DISCONNECTED");
        if (exitNumber < 4) {
            ASSERT_TRUE(testing::waitUntil([&] { return stub.restarts == exitNumber; }));
        }
    }
    testing::settle(100ms);  // ten restart delays: no fourth restart comes
    EXPECT_EQ(stub.restarts, 3);
    EXPECT_FALSE(stub.client->isRunning());
    EXPECT_EQ(agentErrorOf(stub.send("stub.info")), AgentError::notRunning());
}

// Works on a copy of the stub, so that deleting the program leaves the real one for the other
// tests. `QFile::copy` carries the permissions over, so the copy can be run.
TEST(AgentClient, AFailedRestartLeavesTheClientStopped) {
    QTemporaryDir programDir;
    const QString program = programDir.filePath("lumvane-agent");
    ASSERT_TRUE(QFile::copy(STUB_AGENT_PATH, program));
    StubClient stub(Json::object(), program);
    ASSERT_FALSE(stub.client->start());
    // The running engine is not affected by losing its file; only the relaunch after its exit
    // needs it.
    ASSERT_TRUE(QFile::remove(program));

    EXPECT_EQ(agentErrorOf(runTask(stub.sendExit())).kind, "DISCONNECTED");
    testing::settle(100ms);
    EXPECT_EQ(stub.restarts, 0);
    EXPECT_FALSE(stub.client->isRunning());
    EXPECT_EQ(agentErrorOf(stub.send("stub.info")).kind, "NOT_RUNNING");
}

TEST(AgentClient, WhenNoRestartFollowsTheClientSaysWhy) {
    QTemporaryDir programDir;
    const QString copied = programDir.filePath("lumvane-agent");
    ASSERT_TRUE(QFile::copy(STUB_AGENT_PATH, copied));
    // The two ways to end up without an engine: the restart limit is reached, or the relaunch
    // itself fails. Each must be reported once, with its own text.
    const struct {
        const char* what;
        QString program;
        int exits;
        bool removeProgram;
        QString reason;  // "%1": the program
    } cases[] = {
        {"a fourth exit within the minute", STUB_AGENT_PATH, 4, false,
         "El motor de Lumvane se cerró varias veces seguidas (la última, con el código 3) y no "
         "se ha vuelto a iniciar."},
        {"a relaunch that fails", copied, 1, true, "No se pudo iniciar el motor «%1»"},
    };
    for (const auto& c : cases) {
        StubClient stub(Json::object(), c.program);
        QStringList said;
        stub.client->setOnStopped([&](const QString& reason) { said << reason; });
        ASSERT_FALSE(stub.client->start()) << c.what;
        if (c.removeProgram) {
            ASSERT_TRUE(QFile::remove(c.program));
        }
        for (int exit = 1; exit <= c.exits; ++exit) {
            // After an exit the client is down until the restart comes, and an exit request sent
            // in that gap would reach no engine.
            ASSERT_TRUE(testing::waitUntil([&] { return stub.client->isRunning(); })) << c.what;
            runTask(stub.sendExit());
        }
        ASSERT_TRUE(testing::waitUntil([&] { return !said.isEmpty(); })) << c.what;
        // Gives a second report time to arrive, so that the count of one below means something.
        testing::settle(100ms);
        ASSERT_EQ(said.size(), 1) << c.what;
        // `arg` is called only where there is a "%1" to fill, as Qt prints a warning otherwise.
        const QString expected = c.reason.contains("%1") ? c.reason.arg(c.program) : c.reason;
        EXPECT_TRUE(said.first().startsWith(expected))
            << c.what << ": " << said.first().toStdString();
        EXPECT_FALSE(stub.client->isRunning()) << c.what;

        // A start asked for again begins a new count: three more restarts.
        if (c.removeProgram) {
            ASSERT_TRUE(QFile::copy(STUB_AGENT_PATH, c.program));
        }
        ASSERT_FALSE(stub.client->start()) << c.what;
        // `restarts` runs on across starts: it is 3 here after the four exits and 0 after the
        // failed relaunch, so the next restart is measured against it. In the first case that
        // restart also shows that the old count was cleared, as a fifth exit within the window
        // would otherwise be refused.
        const int before = stub.restarts;
        EXPECT_EQ(agentErrorOf(runTask(stub.sendExit())).kind, "DISCONNECTED") << c.what;
        ASSERT_TRUE(testing::waitUntil([&] { return stub.restarts == before + 1; })) << c.what;
        // An exit that is followed by a restart is not reported.
        EXPECT_EQ(said.size(), 1) << c.what;
    }
}

// Follows one client through a request that runs out of time, a stop and a new start. Giving up on
// a request leaves the engine running, whereas `stop()` ends it, fails what is still open and
// leaves the restart rule out of it.
TEST(AgentClient, ATimeLimitedRequestGivesUpAndStopEndsTheEngineForGood) {
    StubClient stub;
    QStringList said;
    stub.client->setOnStopped([&](const QString& reason) { said << reason; });
    ASSERT_FALSE(stub.client->start());
    const qint64 pid = stub.enginePid();

    const QString id = newRequestId();
    const RawReply late = runTask(stub.client->raw("test.held", {{"hold", true}}, id, 50ms));
    EXPECT_EQ(agentErrorOf(late), AgentError::noAnswer());
    EXPECT_EQ(AgentError::noAnswer().message, "El motor de Lumvane no responde.");
    // Its answer, once it comes, is dropped; the same id may go out again.
    ASSERT_TRUE(stub.send("stub.release").ok());
    // The held request would answer with its method name, so the value 2 shows that this answer
    // belongs to the second use of the id.
    const RawReply again = stub.send("test.again", answerWith({R"({"id":$ID,"result":2})"}), id);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.value(), Json(2));
    // Answered in time, the limit changes nothing.
    const RawReply quick = runTask(stub.client->raw(
        "test.quick", answerWith({R"({"id":$ID,"result":1})"}), newRequestId(), 30s));
    ASSERT_TRUE(quick.ok());
    EXPECT_EQ(quick.value(), Json(1));

    auto waiting = stub.client->raw("test.waiting", {{"hold", true}}, newRequestId());
    stub.client->stop();
    EXPECT_EQ(agentErrorOf(runTask(std::move(waiting))), AgentError::disconnected());
    EXPECT_FALSE(stub.client->isRunning());
    // Signal 0 sends nothing and only asks whether the process exists. One that has exited but was
    // not yet waited for still counts as existing, so -1 means that it has been waited for as
    // well.
    EXPECT_EQ(::kill(pid_t(pid), 0), -1) << "ended";
    testing::settle(100ms);
    EXPECT_EQ(stub.restarts, 0) << "no restart after a stop";
    EXPECT_TRUE(said.isEmpty()) << "nothing to say: the caller stopped it";
    // A stop is not final for the client object: the same one can start an engine again.
    ASSERT_FALSE(stub.client->start());
    EXPECT_GT(stub.enginePid(), 0);
}

TEST(AgentClient, ClosingTheClientEndsTheEngineThroughItsInput) {
    StubClient stub;
    ASSERT_FALSE(stub.client->start());
    const qint64 pid = stub.enginePid();
    // Destroying the client has to wait for the engine to go, because the next line checks the
    // process at once.
    stub.client.reset();
    EXPECT_EQ(::kill(pid_t(pid), 0), -1) << "the engine saw the end of its input and exited";
}

TEST(AgentClient, TypedCallsDecodeOrFail) {
    // Answers can also be scripted by method name for the whole client, which typed calls need, as
    // their parameters are fixed by the request.
    StubClient stub(Json{
        {"ai.status", answerWith({R"({"id":$ID,"result":null})"})},
        {"repo.open", answerWith({R"({"id":$ID,"result":null})"})},
        {"repo.init", answerWith({R"({"id":$ID,"result":{"id":"00aa","name":"nuevo"}})"})},
        {"git.identity.get", answerWith({R"({"id":$ID,"result":{"email":null,"name":"Ana"}})"})},
    });
    ASSERT_FALSE(stub.client->start());

    const auto status = runTask(stub.client->call(requests::aiStatus()));
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(status.value(), std::nullopt);

    // "repo.open" gets null where a record is required, and "repo.init" gets an object with just
    // an id and a name. Both must fail as a whole instead of giving a half-filled RepoInfo.
    for (const auto& request : {requests::repoOpen("/r"), requests::repoInit("/r")}) {
        const auto opened = runTask(stub.client->call(request));
        ASSERT_FALSE(opened.ok()) << request.method.toStdString();
        EXPECT_EQ(asAgentError(opened.error()), nullptr) << "a decoding failure, not an engine one";
        EXPECT_FALSE(describe(opened.error()).isEmpty());
    }

    // The null email does not fail the record, and the name beside it is still read.
    const auto identity = runTask(stub.client->call(requests::gitIdentityGet()));
    ASSERT_TRUE(identity.ok());
    EXPECT_EQ(identity.value()->name, QString("Ana"));
}

// The operation id given to `call` is also the request's id, so `cancel` needs nothing else to
// find it. The fetch is held and would stay open otherwise; its CANCELLED error therefore comes
// from the cancellation.
TEST(AgentClient, CancelStopsARunningOperation) {
    StubClient stub(Json{{"remote.fetch", {{"hold", true}}}});
    ASSERT_FALSE(stub.client->start());
    const QString operationId = newRequestId();
    auto fetch = stub.client->call(requests::remoteFetch(), operationId);
    runTask(stub.client->cancel(operationId));
    const auto fetched = runTask(std::move(fetch));
    ASSERT_FALSE(fetched.ok());
    EXPECT_EQ(asAgentError(fetched.error())->kind, "CANCELLED");

    runTask(stub.client->cancel("UNKNOWN"));  // completes, nothing to cancel
    StubClient stopped;
    runTask(stopped.client->cancel("ANY"));  // no engine: still completes
}

}  // namespace
}  // namespace lumvane::app
