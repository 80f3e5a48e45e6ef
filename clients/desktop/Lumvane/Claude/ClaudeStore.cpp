/*
 * Mirrors the engine's open chats, using coroutines that send requests through the agent client
 * and hand failures back as results. A snapshot that opens a chat passes through `opened` to
 * `adopt`, which files the chat and replays the events that came too early. Live events come
 * through a queued callback to `handle`, which applies them, starts `resync` on a gap or keeps
 * them for later. Other events can run during each `co_await`, so a chat or store used afterwards
 * has to be guarded or looked up again.
 */
#include "Lumvane/Claude/ClaudeStore.h"

#include <QMetaObject>

#include "Lumvane/Agent/ClaudeRequests.h"

namespace lumvane::app {

ClaudeStore::ClaudeStore(AgentClient& agent, QObject* parent) : QObject(parent), agent_(agent) {
    // The callback only queues: each event reaches `handle` later from the event loop, in
    // arrival order, never inside the continuation of a request that is being answered.
    const QPointer<ClaudeStore> self(this);
    agent_.setOnClaudeEvent([self](const ClaudeEvent& event) {
        if (!self) return;
        // The event is captured by value because the queued call runs after this callback has
        // returned. The store is checked again then, as it may be gone by that time.
        QMetaObject::invokeMethod(
            self.data(),
            [self, event] {
                if (self) self->handle(event);
            },
            Qt::QueuedConnection);
    });
}

// Uses the client one last time, so the client must outlive the store.
ClaudeStore::~ClaudeStore() {
    agent_.setOnClaudeEvent({});
}

void ClaudeStore::handle(const ClaudeEvent& event) {
    if (ClaudeChat* chat = chats_.value(event.chatId)) {
        // Every gap starts its own resync; a snapshot older than the chat is harmless.
        if (!chat->apply(event)) resync(this, chat->id());
        return;
    }
    // The index operator creates an empty list for an id seen for the first time.
    QList<ClaudeEvent>& waiting = early_[event.chatId];
    waiting.append(event);
    // Drops from the front: with 500 events held, one more pushes out the oldest. If the later
    // snapshot does not cover the dropped ones, the replay in `adopt` meets a gap and asks for a
    // new snapshot.
    if (waiting.size() > kEarlyLimit) waiting.remove(0, waiting.size() - kEarlyLimit);
}

// `handle` starts this without awaiting it, so the id is passed by value and the store through a
// guarded pointer; both must stay valid after the caller has returned.
QCoro::Task<void> ClaudeStore::resync(QPointer<ClaudeStore> store, QString chatId) {
    if (!store) co_return;
    auto reply = co_await store->agent_.call(requests::claudeSnapshot(chatId));
    // Null: the engine no longer knows the chat, which stays as it is.
    if (!store || !reply.ok() || !reply.value()) co_return;
    // Looked up again because the chat may have been closed or replaced during the wait.
    if (ClaudeChat* chat = store->chats_.value(chatId)) chat->reset(*reply.value());
}

// A chat that is already open keeps its object and its repository; `repoId` matters only for a new
// one.
QCoro::Task<ClaudeChat*> ClaudeStore::adopt(ChatSnapshot snapshot, QString repoId) {
    const QString id = snapshot.chatId;
    QPointer<ClaudeChat> chat = chats_.value(id);
    if (chat) {
        chat->reset(snapshot);
    } else {
        chat = new ClaudeChat(id, repoId, snapshot.state, snapshot.items, snapshot.seq, this);
        // Connected once, when the chat is created, so adopting it again does not double the
        // signal.
        connect(chat, &ClaudeChat::stateChanged, this, &ClaudeStore::chatStateChanged);
        chats_.insert(id, chat);
        emit chatsChanged();
    }
    // Nothing is awaited between filing the chat and taking its waiting events, so later ones go
    // straight to the chat. Events the snapshot already covers are skipped by `apply`.
    const QList<ClaudeEvent> waiting = early_.take(id);
    for (const ClaudeEvent& event : waiting) {
        if (chat->apply(event)) continue;
        // The rest is newer than the gap; the snapshot brings it all.
        co_await resync(this, id);
        break;
    }
    // Null if the chat was deleted while the snapshot was awaited.
    co_return chat.data();
}

void ClaudeStore::agentRestarted() {
    removeAll();
    early_.clear();
    setStatus(std::nullopt);
}

QCoro::Task<CallResult<Done>> ClaudeStore::setPath(std::optional<QString> path) {
    auto reply = co_await agent_.call(requests::claudeSetPath(path));
    if (!reply.ok()) {
        // A refused path would otherwise leave no report at all, and every screen that waits
        // for one would wait forever. Without an engine the restart configures again.
        const AgentError* refused = asAgentError(reply.error());
        // An error that is not an agent error counts as a refusal too.
        const bool noEngine = refused && (refused->kind == AgentError::notRunning().kind ||
                                          refused->kind == AgentError::disconnected().kind);
        if (!noEngine)
            setStatus(ClaudeStatus{false, std::nullopt, std::nullopt, describe(reply.error())});
        co_return std::move(reply).error();
    }
    // The chats are emptied only once the engine has accepted the path. The call then succeeds
    // even if the status request fails, which leaves no status.
    removeAll();
    co_await refreshStatus();
    co_return Done{};
}

QCoro::Task<std::optional<ClaudeStatus>> ClaudeStore::refreshStatus() {
    auto reply = co_await agent_.call(requests::claudeStatus());
    std::optional<ClaudeStatus> status;
    if (reply.ok()) status = std::move(reply).value();
    setStatus(status);
    co_return status;
}

QCoro::Task<CallResult<QList<ClaudeSession>>> ClaudeStore::sessions(QString repositoryId) {
    auto reply = co_await agent_.call(requests::claudeSessions(repositoryId));
    if (!reply.ok()) co_return std::move(reply).error();
    co_return std::move(reply.value().sessions);
}

QCoro::Task<CallResult<ClaudeChat*>> ClaudeStore::open(QString repositoryId,
                                                       std::optional<QString> sessionId) {
    auto reply = co_await agent_.call(requests::claudeOpen(repositoryId, sessionId));
    co_return co_await opened(std::move(reply), std::move(repositoryId));
}

QCoro::Task<CallResult<ClaudeChat*>> ClaudeStore::resolveConflicts(QString repositoryId) {
    auto reply = co_await agent_.call(requests::claudeResolveConflicts(repositoryId));
    co_return co_await opened(std::move(reply), std::move(repositoryId));
}

// A failed reply returns before `adopt`, so nothing is filed.
QCoro::Task<CallResult<ClaudeChat*>> ClaudeStore::opened(CallResult<ChatSnapshot> reply,
                                                         QString repositoryId) {
    if (!reply.ok()) co_return std::move(reply).error();
    co_return co_await adopt(std::move(reply).value(), std::move(repositoryId));
}

QCoro::Task<CallResult<QList<ClaudeCommand>>> ClaudeStore::commands(QString repositoryId,
                                                                    QString draft) {
    auto reply = co_await agent_.call(requests::claudeCommands(repositoryId, draft));
    if (!reply.ok()) co_return std::move(reply).error();
    co_return std::move(reply.value().commands);
}

QCoro::Task<CallResult<QList<ClaudeAgent>>> ClaudeStore::agents(QString repositoryId) {
    auto reply = co_await agent_.call(requests::claudeAgents(repositoryId));
    if (!reply.ok()) co_return std::move(reply).error();
    co_return std::move(reply.value().agents);
}

QCoro::Task<CallResult<Done>> ClaudeStore::setAgent(ClaudeChat* chat,
                                                    std::optional<QString> agent) {
    // Copied before the wait, since the chat may be gone when the answer comes.
    const QString id = chat->id();
    auto reply = co_await acknowledge(requests::claudeSetAgent(id, agent));
    // A new agent reopens the conversation; the snapshot shows it at once.
    if (reply.ok()) co_await resync(this, id);
    co_return reply;
}

// Not a coroutine itself: the id is read before anything waits, so the chat pointer is not needed
// afterwards. `trust`, `stop`, `permission` and `answer` are built the same way.
QCoro::Task<CallResult<Done>> ClaudeStore::compact(ClaudeChat* chat) {
    return acknowledge(requests::claudeCompact(chat->id()));
}

QCoro::Task<CallResult<Done>> ClaudeStore::trust(QString repositoryId) {
    return acknowledge(requests::claudeTrust(repositoryId));
}

QCoro::Task<CallResult<Done>> ClaudeStore::stop(ClaudeChat* chat) {
    return acknowledge(requests::claudeStop(chat->id()));
}

QCoro::Task<CallResult<Done>> ClaudeStore::close(ClaudeChat* chat) {
    const QPointer<ClaudeChat> target(chat);
    const QString id = chat->id();
    auto reply = co_await acknowledge(requests::claudeClose(id));
    if (!reply.ok()) co_return reply;
    // The chat may have been deleted, or its id given to another chat, during the wait; only the
    // same object is removed. It leaves the map before the signal, so listeners no longer find it,
    // and `deleteLater` keeps it alive until control is back in the event loop.
    if (target && chats_.value(id) == target) {
        chats_.remove(id);
        target->deleteLater();
        emit chatsChanged();
    }
    co_return Done{};
}

QCoro::Task<CallResult<Done>> ClaudeStore::permission(ClaudeChat* chat, QString requestId,
                                                      PermissionChoice choice) {
    return acknowledge(requests::claudePermission(chat->id(), requestId, choiceText(choice)));
}

QCoro::Task<CallResult<Done>> ClaudeStore::answer(ClaudeChat* chat, QString requestId,
                                                  QMap<QString, QString> answers) {
    return acknowledge(requests::claudeAnswer(chat->id(), requestId, answers));
}

// Only success or failure counts here; the content of the answer is not looked at.
QCoro::Task<CallResult<Done>> ClaudeStore::acknowledge(EngineRequest<OK> request) {
    auto reply = co_await agent_.call(std::move(request));
    if (!reply.ok()) co_return std::move(reply).error();
    co_return Done{};
}

QString ClaudeStore::choiceText(PermissionChoice choice) {
    switch (choice) {
        case PermissionChoice::Allow:
            return QStringLiteral("allow");
        case PermissionChoice::Deny:
            return QStringLiteral("deny");
        case PermissionChoice::AllowAlways:
            return QStringLiteral("allowAlways");
    }
    // Reached only by a value outside the enum.
    return {};
}

ClaudeChat* ClaudeStore::insertForTesting(const QString& id, const QString& repoId, bool running) {
    ChatState state;
    state.running = running;
    // Starts at sequence 0, so event 1 is the next one it accepts.
    auto* chat = new ClaudeChat(id, repoId, state, {}, 0, this);
    connect(chat, &ClaudeChat::stateChanged, this, &ClaudeStore::chatStateChanged);
    if (ClaudeChat* previous = chats_.value(id)) previous->deleteLater();
    chats_.insert(id, chat);
    emit chatsChanged();
    return chat;
}

void ClaudeStore::setStatus(std::optional<ClaudeStatus> status) {
    status_ = std::move(status);
    emit statusChanged();
}

// The map is emptied before the chats are scheduled for deletion, so no listener finds a chat on
// its way out. Waiting events stay: `agentRestarted` clears them itself, while `setPath` keeps
// them.
void ClaudeStore::removeAll() {
    const auto gone = std::exchange(chats_, {});
    for (ClaudeChat* chat : gone) chat->deleteLater();
    emit chatsChanged();
}

}  // namespace lumvane::app
