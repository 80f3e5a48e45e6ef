// The rows of the coding screen's chat list: the open chats of one repository under
// "Abiertos", then its earlier sessions that are not open under "Anteriores". Rows follow the
// store live: a chat's dot and title change as its state and items arrive.
#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>

#include "Lumvane/Agent/ClaudeModels.h"

namespace lumvane::app {

class ClaudeChat;
class ClaudeStore;

class ChatListModel : public QAbstractListModel {
    Q_OBJECT

  public:
    enum class RowKind { Heading, Chat, Session };
    enum Role {
        KindRole = Qt::UserRole + 1,
        // The chat id of a chat row, the session id of a session row.
        IdRole,
        RunningRole,
        // A session's preview; absent when it has none.
        PreviewRole,
    };

    static inline const QString kOpenHeading = QStringLiteral("Abiertos");
    static inline const QString kEarlierHeading = QStringLiteral("Anteriores");
    // Clusters kept of the first user text in a chat's title.
    static constexpr int kTitleLength = 40;

    ChatListModel(ClaudeStore& store, QString repoId, QObject* parent = nullptr);

    const QString& repoId() const { return repoId_; }
    void setRepoId(const QString& repoId);
    const QList<ClaudeSession>& sessions() const { return sessions_; }
    void setSessions(QList<ClaudeSession> sessions);

    // The repository's open chats, in ascending order of their ids.
    QList<ClaudeChat*> openChats() const;
    // The sessions in their order, less those an open chat carries.
    QList<ClaudeSession> earlierSessions() const;
    QString title(const ClaudeChat& chat) const;
    // The first `kTitleLength` user-perceived characters, with no ellipsis.
    static QString titleFromText(const QString& text);

    RowKind kind(const QModelIndex& index) const;
    QString id(const QModelIndex& index) const;
    // The row of that open chat; invalid when it is not listed.
    QModelIndex chatIndex(const QString& chatId) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  private:
    struct Row {
        RowKind kind;
        QString id;  // the heading's text for a heading
        bool operator==(const Row&) const = default;
    };

    void rebuild();
    void chatItemsChanged();
    const ClaudeSession* session(const QString& sessionId) const;

    ClaudeStore& store_;
    QString repoId_;
    QList<ClaudeSession> sessions_;
    QList<Row> rows_;
};

}  // namespace lumvane::app
