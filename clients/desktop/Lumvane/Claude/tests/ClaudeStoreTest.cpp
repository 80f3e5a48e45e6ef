// The store of open assistant chats, against a scripted stand-in engine: events are fed in an
// exact order, and the stand-in's fixed answers show what the store asks and what it keeps.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "Lumvane/Agent/AgentClient.h"
#include "Lumvane/Claude/ClaudeStore.h"
#include "apptesting/EventLoop.h"
#include "apptesting/Sandbox.h"

namespace lumvane::app {
namespace {

using testing::runTask;
using testing::Sandbox;

// The smallest state the tests need. The streaming text doubles as a marker that shows which event
// or snapshot was taken last.
Json stateJson(const std::string& text = "") {
    return {{"running", false},
            {"activity", "idle"},
            {"streamingText", text},
            {"queued", Json::array()}};
}

Json itemJson(const std::string& id, const std::string& text) {
    return {{"id", id}, {"at", "2026-12-16T10:00:00.000Z"}, {"kind", "assistant"}, {"text", text}};
}

// The item list is empty, so taking such a snapshot over also empties the chat's items. The fixed
// "/r" differs from the repository ids the tests pass in, which shows that a chat is filed under
// the id given by the caller.
Json snapshotJson(const std::string& chatId, qint64 seq, const std::string& text = "") {
    return {{"chatId", chatId},
            {"repo", "/r"},
            {"seq", seq},
            {"state", stateJson(text)},
            {"items", Json::array()}};
}

template <class T>
T decodedOrFail(const Json& value) {
    // Uses EXPECT because gtest's ASSERT macros work only in functions returning void. A failed
    // decode is recorded and the test goes on with a default value.
    auto result = decodeWire<T>(value);
    EXPECT_TRUE(result.ok());
    return result.ok() ? std::move(result).value() : T{};
}

// The state's text is the sequence number, so after event 7 `textOf` gives "7". Without `items`
// the key is left out altogether, which makes an event that changes only the state.
ClaudeEvent event(const std::string& chatId, qint64 seq, std::optional<Json> items = {}) {
    Json params = {{"chatId", chatId}, {"seq", seq}, {"state", stateJson(std::to_string(seq))}};
    if (items) params["items"] = *items;
    return decodedOrFail<ClaudeEvent>(params);
}

// One line answering the request with `result`.
Json answering(const Json& result) {
    // JSON cannot hold a bare $ID, so it is written as a string first and its quotes are cut
    // afterwards; the five characters replaced are the quotes and the placeholder. The line
    // becomes valid JSON only once the placeholder is filled in.
    std::string line = Json{{"id", "$ID"}, {"jsonrpc", "2.0"}, {"result", result}}.dump();
    line.replace(line.find("\"$ID\""), 5, "$ID");
    return {{"lines", {line}}};
}

// A stand-in engine answering each scripted method with its fixed result; any other method
// fails with "Método desconocido".
struct ScriptedEngine {
    explicit ScriptedEngine(const Json& results) {
        Json script = Json::object();
        for (auto it = results.begin(); it != results.end(); ++it)
            script[it.key()] = answering(it.value());
        // Both variables are set before the client starts, so that they are in place when the
        // engine is launched.
        sandbox.setEnvironment("LUMVANE_WRAP_AGENT", QByteArray(STUB_AGENT_PATH));
        sandbox.setEnvironment("STUB_SCRIPT", QByteArray::fromStdString(script.dump()));
        agent = std::make_unique<AgentClient>();
        EXPECT_FALSE(agent->start());
        store = std::make_unique<ClaudeStore>(*agent);
    }

    // Counts the logged requests for a method, which lets a test also prove that something was not
    // asked.
    qsizetype sent(const QString& method) const { return sandbox.log().requests(method).size(); }

    // Members are destroyed in reverse order: the store first, then the client it refers to, and
    // the sandbox last.
    Sandbox sandbox;
    std::unique_ptr<AgentClient> agent;
    std::unique_ptr<ClaudeStore> store;
};

QString textOf(const ClaudeChat& chat) {
    return chat.state().streamingText;
}

TEST(ClaudeChat, AppliesInSequence) {
    ClaudeChat chat("c", "r", {}, {}, 0, nullptr);
    QSignalSpy items(&chat, &ClaudeChat::itemsChanged);
    QSignalSpy resets(&chat, &ClaudeChat::itemsReset);
    QSignalSpy replaced(&chat, &ClaudeChat::itemReplaced);
    QSignalSpy appended(&chat, &ClaudeChat::itemAppended);
    const Json a = itemJson("A", "uno"), b = itemJson("B", "dos");
    // A whole list counts as one change however many items it holds. The id A is in it twice on
    // purpose, for the replacement below.
    ASSERT_TRUE(chat.apply(event("c", 1, Json{{"reset", true}, {"items", {a, b, a}}})));
    EXPECT_EQ(items.count(), 1);
    // A is replaced at index 0 and C is added at index 3, which gives two more notices on top of
    // the first: three in all.
    ASSERT_TRUE(chat.apply(
        event("c", 2,
              Json{{"reset", false}, {"items", {itemJson("A", "otro"), itemJson("C", "tres")}}})));
    EXPECT_EQ(items.count(), 3) << "one notice per replaced or added item";
    EXPECT_EQ(resets.count(), 1);
    ASSERT_EQ(replaced.count(), 1);
    EXPECT_EQ(replaced.at(0).at(0).toInt(), 0);
    ASSERT_EQ(appended.count(), 1);
    EXPECT_EQ(appended.at(0).at(0).toInt(), 3);
    QStringList texts;
    for (const ChatItem& item : chat.items()) texts << item.id + "=" + item.text.value_or("");
    EXPECT_EQ(texts, (QStringList{"A=otro", "B=dos", "A=uno", "C=tres"}))
        << "an id held twice: only the first is replaced";

    // Carries no items, so the list and its count of notices stay as they were.
    ASSERT_TRUE(chat.apply(event("c", 3)));
    EXPECT_EQ(chat.items().size(), 4) << "no items: only the state changes";
    EXPECT_EQ(textOf(chat), "3");
    EXPECT_EQ(items.count(), 3);

    chat.reset(decodedOrFail<ChatSnapshot>(snapshotJson("c", 2, "viejo")));
    EXPECT_EQ(chat.seq(), 3);
    EXPECT_EQ(textOf(chat), "3") << "an older snapshot never rolls the chat back";
    // The same sequence number is accepted, unlike the older one above, and its empty list clears
    // the four items.
    chat.reset(decodedOrFail<ChatSnapshot>(snapshotJson("c", 3, "igual")));
    EXPECT_EQ(textOf(chat), "igual");
    EXPECT_TRUE(chat.items().isEmpty());
}

TEST(ClaudeStore, GapsStartOneResyncEach) {
    // The null snapshot makes the resync end without touching the chat, so the events alone must
    // bring it up to date.
    ScriptedEngine engine({{"claude.open", snapshotJson("c-1", 5)},
                           {"claude.snapshot", nullptr},
                           {"claude.status", nullptr}});
    ClaudeStore& store = *engine.store;
    auto opened = runTask(store.open("repo-a"));
    ASSERT_TRUE(opened.ok());
    ClaudeChat* chat = opened.value();
    EXPECT_EQ(store.chats().value("c-1"), chat);
    EXPECT_EQ(chat->repoId(), "repo-a");

    QSignalSpy seqs(chat, &ClaudeChat::seqChanged);
    // The chat opens at 5. Event 5 is covered, 6 applies, 8 is a gap and starts a resync, then 7
    // and the second 8 apply.
    for (qint64 seq : {5, 6, 8, 7, 8}) store.handle(event("c-1", seq));
    // The status answer comes after the snapshot's: the resync has finished by then.
    runTask(store.refreshStatus());
    EXPECT_EQ(chat->seq(), 8);
    EXPECT_EQ(textOf(*chat), "8");
    // One change each for 6, 7 and 8; the covered event and the early 8 moved nothing.
    EXPECT_EQ(seqs.count(), 3);
    EXPECT_EQ(engine.sent("claude.snapshot"), 1);
    EXPECT_EQ(store.chats().value("c-1"), chat) << "a null snapshot leaves the chat as it is";
}

TEST(ClaudeStore, EarlyEventsWaitForTheirChat) {
    ScriptedEngine engine({{"claude.open", snapshotJson("c-9", 550, "foto")},
                           {"claude.resolveConflicts", snapshotJson("c-2", 1)},
                           {"claude.snapshot", snapshotJson("c-2", 9, "resync")}});
    ClaudeStore& store = *engine.store;
    // No chat has this id yet, so all 600 events go to the waiting list, and its limit of 500
    // drops 1 to 100.
    for (qint64 seq = 1; seq <= 600; ++seq) store.handle(event("c-9", seq));
    // `value` returns a copy, so this list stays intact when opening the chat takes the waiting
    // events away.
    const QList<ClaudeEvent>& kept = store.early().value("c-9");
    ASSERT_EQ(kept.size(), 500);
    EXPECT_EQ(kept.first().seq, 101);
    EXPECT_EQ(kept.last().seq, 600);

    auto opened = runTask(store.open("repo-a", QString("s-1")));
    ASSERT_TRUE(opened.ok());
    // The snapshot stands at 550: events 101 to 550 are covered and 551 to 600 apply one after the
    // other. There is no gap, hence no snapshot request below.
    EXPECT_EQ(opened.value()->seq(), 600);
    EXPECT_EQ(textOf(*opened.value()), "600");
    EXPECT_FALSE(store.early().contains("c-9"));
    EXPECT_EQ(engine.sent("claude.snapshot"), 0);

    // Opened again, the engine's snapshot is older than the chat: nothing rolls back.
    auto again = runTask(store.open("repo-b"));
    ASSERT_TRUE(again.ok());
    // The same object comes back, still filed under repo-a although repo-b was asked for.
    EXPECT_EQ(again.value(), opened.value());
    EXPECT_EQ(again.value()->seq(), 600);
    EXPECT_EQ(again.value()->repoId(), "repo-a");

    // Waiting events with a gap: those before it apply, the snapshot brings the rest.
    for (qint64 seq : {2, 4, 5}) store.handle(event("c-2", seq));
    // The snapshot stands at 1, so 2 applies and 4 reveals the gap. The replay stops there, and
    // the resync takes the chat to 9, past the 5 that was never replayed.
    auto resolved = runTask(store.resolveConflicts("repo-c"));
    ASSERT_TRUE(resolved.ok());
    EXPECT_EQ(resolved.value()->seq(), 9);
    EXPECT_EQ(textOf(*resolved.value()), "resync");
    EXPECT_EQ(engine.sent("claude.snapshot"), 1);
    // The waiting list is taken out whole before the replay, so breaking off leaves nothing
    // behind.
    EXPECT_TRUE(store.early().isEmpty());
}

TEST(ClaudeStore, FailuresLeaveTheStoreAsItWas) {
    // Only the status is scripted, so each other request in this test is refused as an unknown
    // method.
    ScriptedEngine engine(Json{{"claude.status", {{"available", true}, {"version", "2.1.348"}}}});
    ClaudeStore& store = *engine.store;
    ASSERT_TRUE(runTask(store.refreshStatus()).has_value());
    ClaudeChat* chat = store.insertForTesting("c-1", "repo-a", true);
    store.handle(event("c-7", 1));
    // Created after the chat was inserted, so the signal from that insertion is not counted.
    QSignalSpy changed(&store, &ClaudeStore::chatsChanged);

    auto closed = runTask(store.close(chat));
    ASSERT_FALSE(closed.ok());
    EXPECT_EQ(describe(closed.error()), "Método desconocido: claude.close");
    EXPECT_FALSE(runTask(store.open("repo-a")).ok());
    EXPECT_FALSE(runTask(store.setAgent(chat, std::nullopt)).ok());
    EXPECT_EQ(engine.sent("claude.snapshot"), 0) << "a failed agent choice does not resync";
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(store.chats().keys(), QStringList{"c-1"});
    EXPECT_EQ(store.status()->version, QString("2.1.348"));

    // Unlike the failures above, a restart clears the chats, the waiting events and the status
    // together.
    store.agentRestarted();
    EXPECT_TRUE(store.chats().isEmpty());
    EXPECT_TRUE(store.early().isEmpty());
    EXPECT_FALSE(store.status().has_value());
}

// A refused path is reported as the status, so that nothing waits for a report forever; without
// an engine the status stays, as the restart configures the path again.
TEST(ClaudeStore, ARefusedPathBecomesAnUnavailableStatus) {
    ScriptedEngine engine(Json{{"claude.status", {{"available", true}, {"version", "2.1.348"}}}});
    ClaudeStore& store = *engine.store;
    ASSERT_TRUE(runTask(store.refreshStatus()).has_value());
    store.insertForTesting("c-1", "repo-a", true);

    // Not scripted, so the engine refuses it. The new status replaces the earlier one whole, which
    // is why the version is gone as well.
    EXPECT_FALSE(runTask(store.setPath(QString("/usr/bin/claude"))).ok());
    ASSERT_TRUE(store.status().has_value());
    EXPECT_FALSE(store.status()->available);
    EXPECT_EQ(store.status()->error, QString("Método desconocido: claude.setPath"));
    EXPECT_FALSE(store.status()->path.has_value());
    EXPECT_FALSE(store.status()->version.has_value());
    EXPECT_EQ(store.chats().keys(), QStringList{"c-1"}) << "a refusal ends no chat";

    // This client is never started, so the call fails for want of an engine and not through a
    // refusal.
    AgentClient idle;
    ClaudeStore offline(idle);
    EXPECT_FALSE(runTask(offline.setPath(QString("/usr/bin/claude"))).ok());
    EXPECT_FALSE(offline.status().has_value()) << "no engine: no report";
}

TEST(ClaudeStore, AcknowledgedRequestsAndTheirEffects) {
    const Json ok = {{"ok", true}};
    ScriptedEngine engine({{"claude.setAgent", ok},
                           {"claude.close", ok},
                           {"claude.setPath", ok},
                           {"claude.permission", ok},
                           {"claude.snapshot", snapshotJson("c-1", 4, "agente")},
                           {"claude.status", {{"available", false}, {"error", "No está."}}}});
    ClaudeStore& store = *engine.store;
    ClaudeChat* chat = store.insertForTesting("c-1", "repo-a", false);

    // The inserted chat stands at 0, so the scripted snapshot at 4 is newer and its text is taken
    // over.
    ASSERT_TRUE(runTask(store.setAgent(chat, std::nullopt)).ok());
    EXPECT_EQ(textOf(*chat), "agente") << "the agent choice is followed by a resync";
    ASSERT_TRUE(
        runTask(store.permission(chat, "p-1", ClaudeStore::PermissionChoice::AllowAlways)).ok());
    const auto log = engine.sandbox.log();
    // Choosing no agent is sent as an empty string, not left out.
    EXPECT_EQ(log.requests("claude.setAgent").first().params(),
              Json({{"chatId", "c-1"}, {"agent", ""}}));
    EXPECT_EQ(log.requests("claude.permission").first().params(),
              Json({{"chatId", "c-1"}, {"requestId", "p-1"}, {"choice", "allowAlways"}}));

    // Belongs to a chat that is never opened. It has to outlast both the close and the new path,
    // which empty only the chats.
    store.handle(event("c-x", 1));
    ASSERT_TRUE(runTask(store.close(chat)).ok());
    EXPECT_TRUE(store.chats().isEmpty());
    EXPECT_TRUE(store.early().contains("c-x")) << "closing leaves the early events";

    // The first chat was closed above, so another is needed to show that a new path empties the
    // store.
    store.insertForTesting("c-2", "repo-a", false);
    ASSERT_TRUE(runTask(store.setPath(std::nullopt)).ok());
    EXPECT_TRUE(store.chats().isEmpty());
    EXPECT_TRUE(store.early().contains("c-x"));
    ASSERT_TRUE(store.status().has_value()) << "a new path asks for the status";
    // The scripted answer says unavailable, so a status that is present but false proves it was
    // asked for and kept.
    EXPECT_FALSE(store.status()->available);
}

// Events reach the store through the client in arrival order; one that does not decode is
// dropped on the way.
TEST(ClaudeStore, EventsFromTheEngineAreQueued) {
    ScriptedEngine engine(Json::object());
    // An invalid event lacks the state's activity, which is enough to make decoding fail.
    auto eventLine = [](qint64 seq, bool valid) {
        Json params = {{"chatId", "c-5"}, {"seq", seq}, {"state", stateJson()}};
        if (!valid) params["state"].erase("activity");
        return Json{{"jsonrpc", "2.0"}, {"method", "claude.event"}, {"params", params}}.dump();
    };
    // The last line answers the request itself and carries the bare $ID, as the lines from
    // `answering` do.
    const Json lines = {eventLine(1, true), eventLine(2, false), eventLine(3, true),
                        R"({"id":$ID,"jsonrpc":"2.0","result":true})"};
    auto reply = runTask(engine.agent->raw("stub.events", {{"lines", lines}}, newRequestId()));
    ASSERT_TRUE(reply.ok());
    // The reply can be back before the queued events are handled, so the test waits for them.
    // Exactly two arrive, as the second line is dropped.
    ASSERT_TRUE(testing::waitUntil([&] { return engine.store->early().value("c-5").size() == 2; }));
    const QList<ClaudeEvent> kept = engine.store->early().value("c-5");
    EXPECT_EQ(kept.at(0).seq, 1);
    // Events 1 and 3 are kept side by side: gaps are not checked while events wait, only when they
    // are replayed into a chat.
    EXPECT_EQ(kept.at(1).seq, 3);
}

}  // namespace
}  // namespace lumvane::app
