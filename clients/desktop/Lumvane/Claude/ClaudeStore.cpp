#include "Lumvane/Claude/ClaudeStore.h"

#include "Lumvane/Agent/ClaudeRequests.h"

namespace lumvane::app {

ClaudeStore::ClaudeStore(AgentClient& agent, QObject* parent) : QObject(parent), agent_(agent) {}

QCoro::Task<CallResult<Done>> ClaudeStore::setPath(std::optional<QString> path) {
    auto reply = co_await agent_.call(requests::claudeSetPath(path));
    if (!reply.ok()) co_return std::move(reply).error();
    removeAll();
    co_return Done{};
}

QCoro::Task<CallResult<Done>> ClaudeStore::close(ClaudeChat* chat) {
    const QPointer<ClaudeChat> target(chat);
    const QString id = chat->id();
    auto reply = co_await agent_.call(requests::claudeClose(id));
    if (!reply.ok()) co_return std::move(reply).error();
    if (target && chats_.value(id) == target) {
        chats_.remove(id);
        target->deleteLater();
        emit chatsChanged();
    }
    co_return Done{};
}

void ClaudeStore::agentRestarted() {
    removeAll();
}

QCoro::Task<CallResult<ClaudeChat*>> ClaudeStore::resolveConflicts(QString repositoryId) {
    Json params = {{"repositoryId", jsonText(repositoryId)}};
    auto reply = co_await agent_.call<ChatSnapshot>(QString::fromLatin1("claude.resolveConflicts"),
                                                    std::move(params), newRequestId());
    if (!reply.ok()) co_return std::move(reply).error();
    co_return adopt(reply.value(), repositoryId);
}

ClaudeChat* ClaudeStore::insertForTesting(const QString& id, const QString& repoId, bool running) {
    return adopt(ChatSnapshot{id, ChatState{running}}, repoId);
}

ClaudeChat* ClaudeStore::adopt(const ChatSnapshot& snapshot, const QString& repoId) {
    if (ClaudeChat* known = chats_.value(snapshot.chatId)) {
        known->setState(snapshot.state);
        return known;
    }
    auto* chat = new ClaudeChat(snapshot.chatId, repoId, snapshot.state, this);
    connect(chat, &ClaudeChat::stateChanged, this, &ClaudeStore::chatStateChanged);
    chats_.insert(snapshot.chatId, chat);
    emit chatsChanged();
    return chat;
}

void ClaudeStore::removeAll() {
    const auto gone = std::exchange(chats_, {});
    for (ClaudeChat* chat : gone) chat->deleteLater();
    emit chatsChanged();
}

}  // namespace lumvane::app
