// The chat store against the real engine running the pinned claude program, whose service is
// a scripted fake on 127.0.0.1: every state, item and list the store keeps is what the engine
// wrote for a real turn.
#include <gtest/gtest.h>

#ifndef LUMVANE_AGENT_BINARY

// Without LUMVANE_AGENT_BINARY this stub is the only test compiled, so the run reports a skip
// instead of silently holding no test.
TEST(RealClaudeStore, NeedsTheEngineProgram) {
    GTEST_SKIP() << "this build has no lumvane-agent";
}

#else

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>

#include "Lumvane/Agent/AgentClient.h"
#include "Lumvane/Agent/ClaudeRequests.h"
#include "Lumvane/Agent/RepositoryRequests.h"
#include "Lumvane/Claude/ClaudeStore.h"
#include "apptesting/AssistantFake.h"
#include "apptesting/EventLoop.h"
#include "apptesting/Sandbox.h"

namespace lumvane::app {
namespace {

using testing::runTask;
using testing::waitUntil;

const QString kProgram = testing::AssistantFake::program();

// One tool call that writes a note; the fake's fixed reply "listo" ends the turn.
constexpr const char* kWriteScenario = R"({"steps": [{"blocks": [
    {"type": "tool_use", "name": "Write",
     "input": {"file_path": "{cwd}/nota.txt", "content": "hola\n"}}]}]})";

// Unwraps a result the test cannot go on without. ASSERT_* only compiles in functions returning
// void, so a failure is recorded with its error text and the process aborts, which also stops
// whatever tests were still to run in it.
template <class T>
T succeeded(CallResult<T> result, const char* what) {
    if (!result.ok()) {
        ADD_FAILURE() << what << ": " << describe(result.error()).toStdString();
        std::abort();
    }
    return std::move(result).value();
}

TEST(RealClaudeStore, ATurnWithAPermissionFromOpenToClose) {
    if (!testing::AssistantFake::programInstalled())
        GTEST_SKIP() << "scripts/install-deps.sh installs claude";
    testing::Sandbox sandbox;
    testing::AssistantFake fake(sandbox);
    // The same name stands in the "[escenario:escribe-listo]" marker of the prompt sent below, so
    // the two must change together.
    fake.addScenario("escribe-listo", kWriteScenario);
    AgentClient agent;
    ASSERT_FALSE(agent.start());
    ClaudeStore store(agent);
    const QString root = sandbox.makeRepository("proyecto", {{"a.txt", "uno\n"}});
    const QString repoId = succeeded(runTask(agent.call(requests::repoOpen(root))), "repo.open").id;

    succeeded(runTask(store.setPath(kProgram)), "setPath");
    ASSERT_TRUE(store.status().has_value());
    EXPECT_TRUE(store.status()->available);
    // An exact match: running another version of claude fails here until this string is changed
    // with it.
    EXPECT_EQ(store.status()->version, QString("2.1.348"));

    ClaudeChat* chat = succeeded(runTask(store.open(repoId)), "open");
    const QString chatId = chat->id();
    EXPECT_EQ(store.chats().value(chatId), chat);
    EXPECT_EQ(chat->repoId(), repoId);

    // Sent with the agent directly rather than through a store method, so the chat's state and
    // items below have to come from what the engine reports.
    succeeded(runTask(agent.call(requests::claudeSend(chatId, "[escenario:escribe-listo] hola", {},
                                                      "sonnet", "high", "manual"))),
              "claude.send");
    ASSERT_TRUE(waitUntil([&] {
        return chat->state().activity == ChatActivity::WaitingPermission;
    })) << chat->state().streamingText.toStdString();
    // Has to be an ASSERT: the optional is dereferenced next, and again for the request id that
    // the answer carries.
    ASSERT_TRUE(chat->state().permission.has_value());
    EXPECT_EQ(chat->state().permission->toolName, "Write");

    succeeded(runTask(store.permission(chat, chat->state().permission->requestId,
                                       ClaudeStore::PermissionChoice::Allow)),
              "permission");
    // Being idle is not enough, since the final reply must also be in the list. The isEmpty()
    // check comes first because last() must not be called on an empty list.
    ASSERT_TRUE(waitUntil([&] {
        return !chat->state().running && chat->state().activity == ChatActivity::Idle &&
               !testing::withoutTurnSummaries(chat->items()).isEmpty() &&
               testing::withoutTurnSummaries(chat->items()).last().text == QString("listo");
    }));
    QList<ChatItem::Kind> kinds;
    for (const ChatItem& item : testing::withoutTurnSummaries(chat->items())) kinds << item.kind;
    EXPECT_EQ(kinds, (QList<ChatItem::Kind>{ChatItem::Kind::User, ChatItem::Kind::Tool,
                                            ChatItem::Kind::Assistant}));
    // This indexes the unfiltered list, unlike the kinds above: 0 is the user's message and 1 the
    // tool call, provided no turn summary comes before them.
    EXPECT_TRUE(chat->items().at(1).edit.has_value());
    EXPECT_TRUE(QFileInfo::exists(root + "/nota.txt"));

    // The engine's own snapshot: the chat stands where the engine's last event left it.
    const auto engineSide =
        succeeded(runTask(agent.call(requests::claudeSnapshot(chatId))), "claude.snapshot");
    ASSERT_TRUE(engineSide.has_value());
    // The chat may still be behind the snapshot just fetched, so it gets time to catch up; the
    // equality after it then fails if the chat went past that point.
    ASSERT_TRUE(waitUntil([&] { return chat->seq() >= engineSide->seq; }));
    EXPECT_EQ(chat->seq(), engineSide->seq);
    EXPECT_EQ(chat->items(), engineSide->items);

    const QString sessionId = chat->state().sessionId.value_or(QString());
    const auto sessions = succeeded(runTask(store.sessions(repoId)), "sessions");
    auto session = std::find_if(sessions.begin(), sessions.end(),
                                [&](const ClaudeSession& s) { return s.sessionId == sessionId; });
    ASSERT_NE(session, sessions.end()) << sessionId.toStdString();
    // The title is the whole prompt, scenario marker included.
    EXPECT_EQ(session->title, "[escenario:escribe-listo] hola");

    const auto commands = succeeded(runTask(store.commands(repoId, "/compa")), "commands");
    EXPECT_TRUE(std::any_of(commands.begin(), commands.end(),
                            [](const ClaudeCommand& c) { return c.name == "compact"; }));

    // An event two ahead is a gap: the store asks for a snapshot, which agrees with the chat.
    const qint64 before = sandbox.log().requests("claude.snapshot").size();
    // With the chat at 7 the next event would be 8, so this one says 9 and leaves 8 unaccounted
    // for.
    ClaudeEvent ahead{chatId, chat->seq() + 2, chat->state(), std::nullopt};
    // Text the engine never sent: if the store kept this event's state, the comparison with the
    // engine's state below would fail.
    ahead.state.streamingText = "inventado";
    store.handle(ahead);
    runTask(store.refreshStatus());  // answered after the snapshot, so the resync is done
    // Counted against `before` because the test itself already asked for a snapshot above.
    EXPECT_EQ(sandbox.log().requests("claude.snapshot").size(), before + 1);
    EXPECT_EQ(chat->seq(), engineSide->seq);
    EXPECT_EQ(chat->state(), engineSide->state);

    succeeded(runTask(store.close(chat)), "close");
    EXPECT_FALSE(store.chats().contains(chatId));
    const auto gone = runTask(agent.call(requests::claudeSnapshot(chatId)));
    ASSERT_FALSE(gone.ok());
    // Checked before the dereference below, as the error may be of another type.
    ASSERT_NE(asAgentError(gone.error()), nullptr);
    EXPECT_EQ(asAgentError(gone.error())->kind, "NOT_FOUND");
    // The same event as before, now naming a chat the store has dropped.
    store.handle(ahead);
    EXPECT_TRUE(store.chats().isEmpty()) << "a late event of a closed chat waits, it opens none";
}

}  // namespace
}  // namespace lumvane::app

#endif
