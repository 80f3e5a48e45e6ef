#pragma once

// The open assistant chats of every repository, kept on the main thread. For now it holds the
// chats the app opened itself; the engine's chat events feed it later through the same
// interface.

#include <qcoro/qcorotask.h>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

#include "Lumvane/Agent/AgentClient.h"
#include "Lumvane/Claude/ClaudeChat.h"

namespace lumvane::app {

// The part of a chat snapshot the store keeps.
struct ChatSnapshot {
    QString chatId;
    ChatState state;
};

template <>
struct WireFields<ChatSnapshot> {
    static void visit(auto& snapshot, auto&& field) {
        field("chatId", snapshot.chatId);
        field("state", snapshot.state);
    }
};

class ClaudeStore : public QObject {
    Q_OBJECT

  public:
    explicit ClaudeStore(AgentClient& agent, QObject* parent = nullptr);

    // Chat id → chat; the store owns the chats.
    const QMap<QString, ClaudeChat*>& chats() const { return chats_; }

    // Sets the assistant program's path in the engine (none or empty: found by the engine),
    // which ends every chat there; on success the chats are emptied.
    QCoro::Task<CallResult<Done>> setPath(std::optional<QString> path);
    // Closes one chat in the engine; on success it leaves the map.
    QCoro::Task<CallResult<Done>> close(ClaudeChat* chat);
    // After the engine was relaunched: every chat there is gone.
    void agentRestarted();
    // Opens a chat that resolves the repository's conflicts and files it under that id.
    QCoro::Task<CallResult<ClaudeChat*>> resolveConflicts(QString repositoryId);

    // Files a chat as if the engine had opened it; for tests of what depends on running chats.
    ClaudeChat* insertForTesting(const QString& id, const QString& repoId, bool running);

  signals:
    void chatsChanged();
    // Any chat's state changed.
    void chatStateChanged();

  private:
    ClaudeChat* adopt(const ChatSnapshot& snapshot, const QString& repoId);
    void removeAll();

    AgentClient& agent_;
    QMap<QString, ClaudeChat*> chats_;
};

}  // namespace lumvane::app
