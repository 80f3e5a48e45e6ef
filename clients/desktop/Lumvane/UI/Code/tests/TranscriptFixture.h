// Chats built from JSON written as the engine writes it, with their transcript on screen.
#pragma once

#include <gtest/gtest.h>

#include <QAccessible>
#include <QStringList>

#include <memory>

#include "Lumvane/Agent/Json.h"
#include "Lumvane/Agent/WireDecoding.h"
#include "Lumvane/Claude/ClaudeChat.h"
#include "Lumvane/Claude/ClaudeStore.h"
#include "Lumvane/UI/Code/ChatRowDelegate.h"
#include "Lumvane/UI/Code/ChatTranscriptModel.h"
#include "Lumvane/UI/Code/ChatTranscriptView.h"

namespace lumvane::app::testing {

template <class T>
T decoded(const Json& value) {
    auto result = decodeWire<T>(value);
    EXPECT_TRUE(result.ok()) << value.dump();
    return result.ok() ? std::move(result).value() : T{};
}

inline ChatItem chatItem(const char* json) {
    return decoded<ChatItem>(Json::parse(json));
}

inline Json idleState() {
    return {
        {"running", false}, {"activity", "idle"}, {"streamingText", ""}, {"queued", Json::array()}};
}

inline Json workingState(const char* activity = "thinking") {
    Json state = idleState();
    state["running"] = true;
    state["activity"] = activity;
    return state;
}

// A chat filed in the store with exactly this state and these items.
inline ClaudeChat* stubChat(ClaudeStore& store, const QString& id, const QString& repoId,
                            const Json& state, const QList<ChatItem>& items = {}) {
    ClaudeChat* chat = store.insertForTesting(id, repoId, false);
    ChatSnapshot snapshot;
    snapshot.chatId = id;
    snapshot.seq = 1;
    snapshot.state = decoded<ChatState>(state);
    snapshot.items = items;
    chat->reset(snapshot);
    return chat;
}

// A chat, its transcript model and the view over it; links the view would open are kept.
struct Transcript {
    explicit Transcript(const QList<ChatItem>& items, const Json& state = idleState())
        : chat("c", "r", decoded<ChatState>(state), items, 1),
          model(&chat),
          view(&model, services()) {
        view.resize(560, 700);
    }

    PlatformServices services() {
        PlatformServices s;
        s.openUrl = [this](const QUrl& url) {
            opened << url.toString();
            return true;
        };
        return s;
    }

    // Applies the next event, its items written as the engine writes them.
    void apply(const Json& items, const Json& state = idleState()) {
        Json params = {{"chatId", "c"}, {"seq", chat.seq() + 1}, {"state", state}};
        if (!items.is_null()) params["items"] = items;
        ASSERT_TRUE(chat.apply(decoded<ClaudeEvent>(params)));
    }

    QStyleOptionViewItem optionFor(int row) const {
        QStyleOptionViewItem option;
        option.rect = view.visualRect(model.index(row));
        if (option.rect.isEmpty()) option.rect = QRect(0, 0, view.viewport()->width(), 100);
        option.palette = view.palette();
        option.widget = &view;
        return option;
    }

    ChatRowGeometry geometry(int row) const {
        return view.rowDelegate()->geometry(optionFor(row), model.index(row), true);
    }

    // The accessible texts of the list's rows, as a screen reader that reads the tree afresh
    // gets them. Offscreen no bridge is active, so Qt would not tell the cached tree of model
    // changes: it is dropped first.
    QStringList accessibleTexts() const {
        QStringList texts;
        auto* target = const_cast<ChatTranscriptView*>(&view);
        if (QAccessibleInterface* cached = QAccessible::queryAccessibleInterface(target))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(cached));
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(target);
        if (!list) return texts;
        for (int i = 0; i < list->childCount(); ++i) {
            QAccessibleInterface* child = list->child(i);
            if (child && child->role() != QAccessible::ColumnHeader &&
                child->role() != QAccessible::RowHeader)
                texts << child->text(QAccessible::Name);
        }
        return texts;
    }

    ClaudeChat chat;
    ChatTranscriptModel model;
    QStringList opened;
    ChatTranscriptView view;
};

}  // namespace lumvane::app::testing
