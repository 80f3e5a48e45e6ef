/*
 * Turns the store's open chats and the sessions it is given into one flat list of rows, each group
 * under a heading that appears only when the group has rows. A row holds just a kind and an id,
 * and data looks up the chat or session behind it at each call, so titles and running state are
 * read fresh. Store signals, a new repository and new sessions all lead to rebuild, which resets
 * the model only if the rows themselves differ. Item changes in a chat take a shorter path and
 * refresh its row alone.
 */
#include "Lumvane/UI/Code/ChatListModel.h"

#include <QSet>
#include <QTextBoundaryFinder>

#include <algorithm>

#include "Lumvane/Claude/ClaudeChat.h"
#include "Lumvane/Claude/ClaudeStore.h"
#include "Lumvane/UI/Look/PlainText.h"

namespace lumvane::app {

namespace {

const QString kUntitledSession = QStringLiteral("Sin título");
const QString kNewChat = QStringLiteral("Chat nuevo");

}  // namespace

ChatListModel::ChatListModel(ClaudeStore& store, QString repoId, QObject* parent)
    : QAbstractListModel(parent), store_(store), repoId_(std::move(repoId)) {
    connect(&store_, &ClaudeStore::chatsChanged, this, &ChatListModel::rebuild);
    // A state change can bring a session id, which takes a row out of the earlier sessions, so it
    // needs a full rebuild and not just a repaint.
    connect(&store_, &ClaudeStore::chatStateChanged, this, &ChatListModel::rebuild);
    rebuild();
}

void ChatListModel::setRepoId(const QString& repoId) {
    if (repoId == repoId_) return;
    repoId_ = repoId;
    rebuild();
}

void ChatListModel::setSessions(QList<ClaudeSession> sessions) {
    sessions_ = std::move(sessions);
    rebuild();
}

QList<ClaudeChat*> ChatListModel::openChats() const {
    // The store's map is ordered by id already.
    QList<ClaudeChat*> chats;
    for (ClaudeChat* chat : store_.chats())
        if (chat->repoId() == repoId_) chats << chat;
    return chats;
}

// A session that is open as a chat would otherwise be listed twice. A chat that has no session id
// yet hides nothing.
QList<ClaudeSession> ChatListModel::earlierSessions() const {
    QSet<QString> open;
    for (const ClaudeChat* chat : openChats())
        if (chat->state().sessionId) open.insert(*chat->state().sessionId);
    QList<ClaudeSession> earlier;
    for (const ClaudeSession& session : sessions_)
        if (!open.contains(session.sessionId)) earlier << session;
    return earlier;
}

// The pointer leads into sessions_, so it must not be kept past the next setSessions.
const ClaudeSession* ChatListModel::session(const QString& sessionId) const {
    for (const ClaudeSession& session : sessions_)
        if (session.sessionId == sessionId) return &session;
    return nullptr;
}

// The listed session's title wins; if there is none or it is empty, the first user message
// supplies it. The search stops at that message even when it has no text.
QString ChatListModel::title(const ClaudeChat& chat) const {
    if (const auto& sessionId = chat.state().sessionId) {
        const ClaudeSession* listed = session(*sessionId);
        if (listed && !listed->title.isEmpty()) return listed->title;
    }
    for (const ChatItem& item : chat.items()) {
        if (item.kind != ChatItem::Kind::User) continue;
        return item.text ? titleFromText(*item.text) : kNewChat;
    }
    return kNewChat;
}

// Counts grapheme clusters, not code units, so an emoji or accented letter made of several units
// is never cut in half. If the limit were 3, "ab" would run out at 2 and come back whole, while
// "abcde" would stop at position 3 and give "abc".
QString ChatListModel::titleFromText(const QString& text) {
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
    int kept = 0;
    while (kept < kTitleLength && clusters.toNextBoundary() != -1) ++kept;
    return kept < kTitleLength ? text : text.left(clusters.position());
}

// An invalid index has row -1, for which value() returns the fallback; callers can therefore pass
// any index and have it treated as a heading, which does nothing.
ChatListModel::RowKind ChatListModel::kind(const QModelIndex& index) const {
    return rows_.value(index.row(), Row{RowKind::Heading, {}}).kind;
}

QString ChatListModel::id(const QModelIndex& index) const {
    if (!index.isValid() || index.row() >= rows_.size()) return {};
    const Row& row = rows_[index.row()];
    // A heading keeps its caption in the id field, so it is held back here lest a caller take it
    // for a chat or session id.
    return row.kind == RowKind::Heading ? QString() : row.id;
}

QModelIndex ChatListModel::chatIndex(const QString& chatId) const {
    for (int row = 0; row < rows_.size(); ++row)
        if (rows_[row].kind == RowKind::Chat && rows_[row].id == chatId) return index(row);
    return {};
}

int ChatListModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: only the invalid root index has children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant ChatListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size()) return {};
    const Row& row = rows_[index.row()];
    if (role == KindRole) return static_cast<int>(row.kind);
    if (role == IdRole) return row.kind == RowKind::Heading ? QVariant() : QVariant(row.id);
    switch (row.kind) {
        case RowKind::Heading:
            if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return row.id;
            return {};
        case RowKind::Chat: {
            const ClaudeChat* chat = store_.chats().value(row.id);
            // The store can drop a chat before the rows are rebuilt, so a row without its chat
            // answers with nothing.
            if (!chat) return {};
            const QString shown = title(*chat);
            const bool running = chat->state().running;
            switch (role) {
                case Qt::DisplayRole:
                    return shown;
                case Qt::AccessibleTextRole:
                    return shown + QStringLiteral(", ") +
                           (running ? QStringLiteral("Trabajando") : QStringLiteral("En reposo"));
                case Qt::ToolTipRole:
                    return plainToolTip(shown);
                case RunningRole:
                    return running;
                default:
                    return {};
            }
        }
        case RowKind::Session: {
            const ClaudeSession* listed = session(row.id);
            if (!listed) return {};
            const QString shown = listed->title.isEmpty() ? kUntitledSession : listed->title;
            switch (role) {
                case Qt::DisplayRole:
                case Qt::AccessibleTextRole:
                    return shown;
                case Qt::ToolTipRole:
                    return plainToolTip(listed->title);
                case PreviewRole:
                    // An invalid value, unlike an empty string, tells the delegate to leave out
                    // the second line and its height.
                    return listed->preview ? QVariant(*listed->preview) : QVariant();
                default:
                    return {};
            }
        }
    }
    return {};
}

Qt::ItemFlags ChatListModel::flags(const QModelIndex& index) const {
    if (!index.isValid() || index.row() >= rows_.size()) return Qt::NoItemFlags;
    switch (rows_[index.row()].kind) {
        case RowKind::Chat:
            return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        case RowKind::Session:
            // Activated, never selected: opening the session selects its chat.
            return Qt::ItemIsEnabled;
        case RowKind::Heading:
            break;
    }
    return Qt::ItemIsEnabled;
}

void ChatListModel::rebuild() {
    QList<Row> rows;
    const QList<ClaudeChat*> chats = openChats();
    if (!chats.isEmpty()) rows << Row{RowKind::Heading, kOpenHeading};
    for (ClaudeChat* chat : chats) {
        rows << Row{RowKind::Chat, chat->id()};
        // The title follows the chat's items; one connection per chat.
        connect(chat, &ClaudeChat::itemsChanged, this, &ChatListModel::chatItemsChanged,
                Qt::UniqueConnection);
    }
    const QList<ClaudeSession> earlier = earlierSessions();
    if (!earlier.isEmpty()) rows << Row{RowKind::Heading, kEarlierHeading};
    for (const ClaudeSession& session : earlier) rows << Row{RowKind::Session, session.sessionId};
    // Equal rows mean that only their contents may have changed, so a repaint is enough and the
    // view keeps its selection and scroll position. With chat a open and session s listed there
    // are four rows, two of them headings; a starting to run refreshes rows 0 to 3, while a taking
    // on session s leaves two rows and causes a reset.
    if (rows == rows_) {
        if (!rows_.isEmpty()) emit dataChanged(index(0), index(static_cast<int>(rows_.size()) - 1));
        return;
    }
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

// sender() is set only when a signal runs this slot, so a direct call does nothing. Chats of a
// repository shown earlier stay connected, but they have no row here and are passed over.
void ChatListModel::chatItemsChanged() {
    const auto* chat = qobject_cast<ClaudeChat*>(sender());
    if (!chat) return;
    const QModelIndex row = chatIndex(chat->id());
    if (row.isValid()) emit dataChanged(row, row);
}

}  // namespace lumvane::app
