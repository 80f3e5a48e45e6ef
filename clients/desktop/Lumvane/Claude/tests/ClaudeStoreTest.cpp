// The store of open assistant chats: the real engine does not serve the assistant's methods
// yet, so it shows the failures; a scripted stand-in shows the successes.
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

QByteArray answering(const char* method, const char* result) {
    return QByteArray("\"") + method +
           "\": {\"lines\": [\"{\\\"id\\\":$ID,\\\"jsonrpc\\\":\\\"2.0\\\"," +
           "\\\"result\\\":" + result + "}\"]}";
}

TEST(ClaudeStore, FailuresChangeNothing) {
    Sandbox sandbox;
    AgentClient agent;
    ASSERT_FALSE(agent.start());
    ClaudeStore store(agent);
    ClaudeChat* chat = store.insertForTesting("chat-1", "repo-a", true);
    QSignalSpy changed(&store, &ClaudeStore::chatsChanged);

    auto resolved = runTask(store.resolveConflicts("repo-a"));
    ASSERT_FALSE(resolved.ok());
    EXPECT_EQ(describe(resolved.error()), "Método desconocido: claude.resolveConflicts");
    EXPECT_FALSE(runTask(store.close(chat)).ok());
    EXPECT_FALSE(runTask(store.setPath(QString("/usr/bin/claude"))).ok());
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(store.chats().keys(), QStringList{"chat-1"});

    const auto sent = sandbox.log().requests("claude.resolveConflicts");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().params(), Json({{"repositoryId", "repo-a"}}));

    store.agentRestarted();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(store.chats().isEmpty());
}

TEST(ClaudeStore, SuccessesFileAndDropChats) {
    Sandbox sandbox;
    sandbox.setEnvironment("LUMVANE_WRAP_AGENT", QByteArray(STUB_AGENT_PATH));
    sandbox.setEnvironment(
        "STUB_SCRIPT",
        "{" +
            answering(
                "claude.resolveConflicts",
                R"({\"chatId\":\"c-7\",\"repo\":\"/x\",\"seq\":0,\"state\":{\"running\":true},\"items\":[]})") +
            "," + answering("claude.close", R"({\"ok\":true})") + "," +
            answering("claude.setPath", R"({\"ok\":true})") + "}");
    AgentClient agent;
    ASSERT_FALSE(agent.start());
    ClaudeStore store(agent);
    QSignalSpy changed(&store, &ClaudeStore::chatsChanged);

    auto resolved = runTask(store.resolveConflicts("repo-b"));
    ASSERT_TRUE(resolved.ok()) << describe(resolved.error()).toStdString();
    ClaudeChat* chat = resolved.value();
    EXPECT_EQ(chat->id(), "c-7");
    EXPECT_EQ(chat->repoId(), "repo-b") << "filed under the repository of the request";
    EXPECT_TRUE(chat->state().running);
    EXPECT_EQ(store.chats().value("c-7"), chat);
    EXPECT_EQ(changed.count(), 1);

    ASSERT_TRUE(runTask(store.close(chat)).ok());
    EXPECT_TRUE(store.chats().isEmpty());
    EXPECT_EQ(changed.count(), 2);

    store.insertForTesting("c-8", "repo-b", false);
    ASSERT_TRUE(runTask(store.setPath(std::nullopt)).ok());
    EXPECT_TRUE(store.chats().isEmpty());
}

}  // namespace
}  // namespace lumvane::app
