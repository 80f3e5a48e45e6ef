#pragma once

#include <QObject>
#include <QString>

#include "Lumvane/Agent/WireDecoding.h"

namespace lumvane::app {

// What the app reads of an assistant chat's state so far: whether a turn runs.
struct ChatState {
    bool running = false;

    bool operator==(const ChatState&) const = default;
};

template <>
struct WireFields<ChatState> {
    static void visit(auto& state, auto&& field) { field("running", state.running); }
};

// One open assistant chat, filed under the repository it belongs to. Lives on the main thread.
class ClaudeChat : public QObject {
    Q_OBJECT

  public:
    ClaudeChat(QString id, QString repoId, ChatState state, QObject* parent = nullptr);

    const QString& id() const { return id_; }
    const QString& repoId() const { return repoId_; }
    const ChatState& state() const { return state_; }

    // Notifies only when the state changes.
    void setState(const ChatState& state);

  signals:
    void stateChanged();

  private:
    const QString id_;
    const QString repoId_;
    ChatState state_;
};

}  // namespace lumvane::app
