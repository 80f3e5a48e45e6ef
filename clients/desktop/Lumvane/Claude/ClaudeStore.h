#pragma once

// The open assistant chats of every repository, kept in step with the engine on the main
// thread: chat events are applied strictly in sequence, a gap is repaired with a fresh
// snapshot, and events for a chat not yet adopted wait until it is.

#include <qcoro/qcorotask.h>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

#include "Lumvane/Agent/AgentClient.h"
#include "Lumvane/Agent/ClaudeModels.h"
#include "Lumvane/Agent/RepositoryModels.h"
#include "Lumvane/Claude/ClaudeChat.h"

namespace lumvane::app {

class ClaudeStore : public QObject {
    Q_OBJECT

  public:
    enum class PermissionChoice { Allow, Deny, AllowAlways };

    // Events kept per chat id before the chat is adopted; older ones are dropped.
    static constexpr qsizetype kEarlyLimit = 500;

    // Installs itself as the client's chat-event receiver.
    explicit ClaudeStore(AgentClient& agent, QObject* parent = nullptr);
    ~ClaudeStore() override;

    // Chat id → chat; the store owns the chats.
    const QMap<QString, ClaudeChat*>& chats() const { return chats_; }
    // The last answer of "claude.status"; none before asking, after a failure or a restart.
    const std::optional<ClaudeStatus>& status() const { return status_; }
    // Events waiting for chats not adopted yet, oldest first.
    const QHash<QString, QList<ClaudeEvent>>& early() const { return early_; }

    // Applies one event to its chat, or keeps it until the chat is adopted. Events from the
    // engine arrive here through the event loop, one at a time, in arrival order.
    void handle(const ClaudeEvent& event);

    // After the engine was relaunched: every chat there is gone.
    void agentRestarted();
    // Sets the assistant program's path in the engine (none or empty: found by the engine),
    // which ends every chat there; on success the chats are emptied and the status asked. A
    // refusal (not a missing engine) becomes a status that is not available, with its reason.
    QCoro::Task<CallResult<Done>> setPath(std::optional<QString> path);
    // Asks the engine for the status and keeps it; a failure leaves none. Never fails.
    QCoro::Task<std::optional<ClaudeStatus>> refreshStatus();
    QCoro::Task<CallResult<QList<ClaudeSession>>> sessions(QString repositoryId);
    // Opens a chat (a new one, or the given session resumed), filed under that repository.
    QCoro::Task<CallResult<ClaudeChat*>> open(QString repositoryId,
                                              std::optional<QString> sessionId = std::nullopt);
    // Opens a chat that resolves the repository's conflicts and files it under that id.
    QCoro::Task<CallResult<ClaudeChat*>> resolveConflicts(QString repositoryId);
    QCoro::Task<CallResult<QList<ClaudeCommand>>> commands(QString repositoryId, QString draft);
    QCoro::Task<CallResult<QList<ClaudeAgent>>> agents(QString repositoryId);
    // Chooses the chat's agent (none: its default) and then brings the chat up to date.
    QCoro::Task<CallResult<Done>> setAgent(ClaudeChat* chat, std::optional<QString> agent);
    QCoro::Task<CallResult<Done>> compact(ClaudeChat* chat);
    // Trusts the assistant's settings that the repository carries; its chats' states follow.
    QCoro::Task<CallResult<Done>> trust(QString repositoryId);
    QCoro::Task<CallResult<Done>> stop(ClaudeChat* chat);
    // Closes one chat in the engine; on success it leaves the map.
    QCoro::Task<CallResult<Done>> close(ClaudeChat* chat);
    QCoro::Task<CallResult<Done>> permission(ClaudeChat* chat, QString requestId,
                                             PermissionChoice choice);
    // Answers by question text.
    QCoro::Task<CallResult<Done>> answer(ClaudeChat* chat, QString requestId,
                                         QMap<QString, QString> answers);

    // Files a chat as if the engine had opened it; for tests of what depends on running chats.
    ClaudeChat* insertForTesting(const QString& id, const QString& repoId, bool running);
    // Holds a report as if the engine had sent it; for tests of the screens that show it.
    void setStatusForTesting(std::optional<ClaudeStatus> status) { setStatus(std::move(status)); }

    static QString choiceText(PermissionChoice choice);

  signals:
    void chatsChanged();
    void statusChanged();
    // Any chat's state changed.
    void chatStateChanged();

  private:
    // Asks for a fresh snapshot of the chat and takes it over; any failure changes nothing.
    static QCoro::Task<void> resync(QPointer<ClaudeStore> store, QString chatId);
    QCoro::Task<ClaudeChat*> adopt(ChatSnapshot snapshot, QString repoId);
    QCoro::Task<CallResult<ClaudeChat*>> opened(CallResult<ChatSnapshot> reply,
                                                QString repositoryId);
    QCoro::Task<CallResult<Done>> acknowledge(EngineRequest<OK> request);
    void setStatus(std::optional<ClaudeStatus> status);
    void removeAll();

    AgentClient& agent_;
    QHash<QString, QList<ClaudeEvent>> early_;
    std::optional<ClaudeStatus> status_;
    QMap<QString, ClaudeChat*> chats_;
};

}  // namespace lumvane::app
