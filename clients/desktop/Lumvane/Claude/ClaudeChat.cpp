/*
 * Folds numbered engine events and whole snapshots into one chat's state and items. `apply` takes
 * events one at a time and returns false on a gap, after which the caller is expected to fetch a
 * snapshot for `reset`. Both use private setters that stay silent when nothing differs.
 */
#include "Lumvane/Claude/ClaudeChat.h"

#include <algorithm>

namespace lumvane::app {

ClaudeChat::ClaudeChat(QString id, QString repoId, ChatState state, QList<ChatItem> items,
                       qint64 seq, QObject* parent)
    : QObject(parent),
      id_(std::move(id)),
      repoId_(std::move(repoId)),
      state_(std::move(state)),
      items_(std::move(items)),
      seq_(seq) {}

bool ClaudeChat::apply(const ClaudeEvent& event) {
    // With the chat at 5, event 5 is already covered, 6 is applied and 7 is a gap.
    if (event.seq <= seq_) return true;
    if (event.seq > seq_ + 1) return false;
    setSeq(event.seq);
    setState(event.state);
    if (event.items) {
        if (event.items->reset) {
            setItems(event.items->items);
        } else {
            for (const ChatItem& item : event.items->items) putItem(item);
        }
    }
    return true;
}

void ClaudeChat::reset(const ChatSnapshot& snapshot) {
    // An equal number is still taken over.
    if (snapshot.seq < seq_) return;
    setState(snapshot.state);
    setItems(snapshot.items);
    setSeq(snapshot.seq);
}

void ClaudeChat::setState(const ChatState& state) {
    if (state == state_) return;
    state_ = state;
    emit stateChanged();
}

void ClaudeChat::setItems(const QList<ChatItem>& items) {
    if (items == items_) return;
    items_ = items;
    emit itemsReset();
    emit itemsChanged();
}

void ClaudeChat::setSeq(qint64 seq) {
    if (seq == seq_) return;
    seq_ = seq;
    emit seqChanged();
}

void ClaudeChat::putItem(const ChatItem& item) {
    // The search stops at the first match, so a later item with the same id stays untouched.
    auto same = std::find_if(items_.begin(), items_.end(),
                             [&](const ChatItem& held) { return held.id == item.id; });
    if (same == items_.end()) {
        items_.append(item);
        emit itemAppended(int(items_.size() - 1));
    } else if (*same == item) {
        return;
    } else {
        *same = item;
        emit itemReplaced(int(same - items_.begin()));
    }
    emit itemsChanged();
}

}  // namespace lumvane::app
