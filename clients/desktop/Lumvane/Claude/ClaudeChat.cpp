#include "Lumvane/Claude/ClaudeChat.h"

namespace lumvane::app {

ClaudeChat::ClaudeChat(QString id, QString repoId, ChatState state, QObject* parent)
    : QObject(parent), id_(std::move(id)), repoId_(std::move(repoId)), state_(state) {}

void ClaudeChat::setState(const ChatState& state) {
    if (state == state_) return;
    state_ = state;
    emit stateChanged();
}

}  // namespace lumvane::app
