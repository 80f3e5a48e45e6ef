#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include "Lumvane/Agent/ClaudeModels.h"

namespace lumvane::app {

// One open assistant chat, filed under the repository it belongs to, kept in step with the
// engine's events. Lives on the main thread; each signal fires only on a real change.
class ClaudeChat : public QObject {
    Q_OBJECT

  public:
    ClaudeChat(QString id, QString repoId, ChatState state, QList<ChatItem> items, qint64 seq,
               QObject* parent = nullptr);

    const QString& id() const { return id_; }
    const QString& repoId() const { return repoId_; }
    const ChatState& state() const { return state_; }
    const QList<ChatItem>& items() const { return items_; }
    qint64 seq() const { return seq_; }

    // Takes the next event in sequence; true when it was applied or is already covered, false
    // when events are missing before it (nothing changes then).
    bool apply(const ClaudeEvent& event);
    // Takes the snapshot over unless it is older than the chat.
    void reset(const ChatSnapshot& snapshot);

  signals:
    void stateChanged();
    // Once per item replaced or added, or once for a whole new list.
    void itemsChanged();
    // The same changes told apart, each just before its itemsChanged: one item replaced in
    // place, one item added at the end, or a whole new list.
    void itemReplaced(int index);
    void itemAppended(int index);
    void itemsReset();
    void seqChanged();

  private:
    void setState(const ChatState& state);
    void setItems(const QList<ChatItem>& items);
    void setSeq(qint64 seq);
    void putItem(const ChatItem& item);

    const QString id_;
    const QString repoId_;
    ChatState state_;
    QList<ChatItem> items_;
    qint64 seq_ = 0;
};

}  // namespace lumvane::app
