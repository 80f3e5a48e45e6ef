// The coding screen over the real engine in a sandbox, with chats filed by hand in exact
// states or opened for real.
#pragma once

#include <QAbstractButton>
#include <QListView>
#include <QTest>

#include <memory>

#include "Lumvane/UI/Code/ChatDraft.h"
#include "Lumvane/UI/Code/ChatList.h"
#include "Lumvane/UI/Code/ChatListModel.h"
#include "Lumvane/UI/Code/ChatPane.h"
#include "Lumvane/UI/Code/CodeView.h"
#include "Lumvane/UI/Look/EmptyState.h"
#include "TranscriptFixture.h"
#include "apptesting/DesktopServices.h"
#include "apptesting/GuiTest.h"
#include "apptesting/ModelFixture.h"

namespace lumvane::app {

// Holds one screen at a time in view_. The helpers list, rows, clickRow and middle read through
// it, so makeView must run before them; setAvailable and stubChat touch only the model and work
// with no screen.
class CodeScreenTest : public ModelTest {
  protected:
    // Destroys the screen here, while the fixture and the model the screen was given still exist.
    void TearDown() override { view_.reset(); }

    // Builds the new screen before the assignment destroys the old one, so two exist for a moment;
    // a test that needs a clean entry calls view_.reset() first. References to the earlier screen
    // dangle afterwards. The screen is sized but not shown.
    CodeView& makeView(int width = 1100, int height = 720) {
        view_ =
            std::make_unique<CodeView>(ViewEnvironment{model(), testing::noServices(), nullptr});
        view_->resize(width, height);
        return *view_;
    }

    void setAvailable(bool available) {
        model().claude().setStatusForTesting(ClaudeStatus{available, {}, {}, {}});
    }

    // A chat filed in the store, working or idle, with this session and these items.
    ClaudeChat* stubChat(const QString& id, const QString& repoId, bool running = false,
                         std::optional<QString> sessionId = std::nullopt,
                         const QList<ChatItem>& items = {}) {
        Json state = running ? testing::workingState() : testing::idleState();
        if (sessionId) state["sessionId"] = sessionId->toStdString();
        return testing::stubChat(model().claude(), id, repoId, state, items);
    }

    // Without a text the key is left out of the JSON, which is a different input from an empty
    // text.
    static ChatItem userItem(const QString& id, std::optional<QString> text) {
        Json item = {{"id", id.toStdString()}, {"at", "2026-01-01T00:00:00Z"}, {"kind", "user"}};
        if (text) item["text"] = text->toStdString();
        return testing::decoded<ChatItem>(item);
    }

    static ClaudeSession session(const QString& id, const QString& title,
                                 std::optional<QString> preview = std::nullopt) {
        return ClaudeSession{id, title, QStringLiteral("2026-01-01T00:00:00Z"), preview, {}};
    }

    ChatList& list() { return *view_->chatList(); }
    ChatListModel& rows() { return list().rows(); }

    // Every row's accessible text, in order.
    QStringList rowTexts() {
        QStringList texts;
        for (int row = 0; row < rows().rowCount(); ++row)
            texts << rows().index(row).data(Qt::AccessibleTextRole).toString();
        return texts;
    }

    // Returns the first match, or an invalid index when no row has that text.
    QModelIndex rowWithText(const QString& text) {
        for (int row = 0; row < rows().rowCount(); ++row)
            if (rows().index(row).data(Qt::AccessibleTextRole).toString() == text)
                return rows().index(row);
        return {};
    }

    // The click goes to the viewport because visualRect gives viewport coordinates. Scrolling
    // comes first so that the row's centre lies in the visible area.
    void clickRow(const QModelIndex& index) {
        QListView* view = list().view();
        view->scrollTo(index);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
    }

    // What the middle column shows: the pane's chat id, or the placeholder's title.
    QString middle() {
        // isVisibleTo asks whether the widget would show if the screen did, so this also works on
        // a screen never shown. A dash means a pane without a chat.
        if (view_->pane() && view_->pane()->isVisibleTo(view_.get()))
            return view_->pane()->chat() ? view_->pane()->chat()->id() : QStringLiteral("-");
        if (view_->placeholder() && view_->placeholder()->isVisibleTo(view_.get()))
            return view_->placeholder()->titleLabel()->text();
        return {};
    }

    std::unique_ptr<CodeView> view_;
};

}  // namespace lumvane::app
