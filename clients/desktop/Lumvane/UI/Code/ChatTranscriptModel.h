// One chat's transcript as a list: a row per item the app knows, in transcript order (an item
// of an unknown kind has none), then up to four live rows from the chat's state: the working
// row while the chat works, the answer being streamed, the chat's error and its notice. Keyed
// by item id: a replaced item keeps its row and its fold, and only a whole new list resets the
// rows.
#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QSet>

#include <functional>
#include <optional>

#include "Lumvane/Claude/ClaudeChat.h"

namespace lumvane::app {

class ChatTranscriptModel : public QAbstractListModel {
    Q_OBJECT

  public:
    enum Role {
        // The item id; "claudeWorking" for the working row.
        AutomationIdRole = Qt::UserRole + 1,
        // Whether a tool row shows its edit lines and output.
        ExpandedRole,
        // True on the working row.
        WorkingRole,
    };

    // The live rows after the items, in this order.
    enum class Live { Working, Streamed, Error, Notice };

    static inline const QString kWorkingId = QStringLiteral("claudeWorking");
    static inline const QString kStreamedId = QStringLiteral("claudeStreaming");
    static inline const QString kErrorId = QStringLiteral("claudeError");
    static inline const QString kNoticeId = QStringLiteral("claudeNotice");

    explicit ChatTranscriptModel(ClaudeChat* chat, QObject* parent = nullptr);

    // The clock of the elapsed time, in milliseconds since 1970; the system clock by default.
    void setClock(std::function<double()> nowMs);
    double nowMs() const { return now_(); }

    int rowCount(const QModelIndex& parent = {}) const override;
    // DisplayRole and AccessibleTextRole: the row's plain text; ToolTipRole on the working
    // row: the streamed tokens.
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    const ClaudeChat* chat() const { return chat_; }
    // The item of a row; null for the live rows and outside the rows.
    const ChatItem* itemAt(int row) const;
    // The kind of a live row; none for item rows and outside the rows.
    std::optional<Live> liveAt(int row) const;
    bool isWorkingRow(int row) const;
    // The row of an item id; -1 when it has none.
    int rowOf(const QString& id) const;

    bool isExpanded(const QString& id) const { return expanded_.contains(id); }
    // Flips the fold of a tool row; false for any other row.
    bool toggleExpanded(int row);

    // The working row's text, as the chat state gives it now.
    QString workingText() const;
    // Tells the views that the working row's elapsed time moved on.
    void tick();

  private:
    void rebuild();
    void onReplaced(int index);
    void onAppended(int index);
    void onReset();
    void onStateChanged();
    int workingRow() const;
    QList<Live> liveRows() const;
    QVariant liveData(Live live, int role) const;

    QPointer<ClaudeChat> chat_;
    std::function<double()> now_;
    QList<int> rows_;       // the chat index of each item row
    QList<int> rowOfItem_;  // the row of each chat index, -1 for an unknown kind
    QSet<QString> expanded_;
    QList<Live> live_;
    ChatState shown_;  // the state the live rows show
};

}  // namespace lumvane::app
