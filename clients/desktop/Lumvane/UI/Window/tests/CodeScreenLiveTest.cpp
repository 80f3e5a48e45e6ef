// The coding screen with the real engine running the pinned claude program against the
// scripted fake of its service: the availability check with a missing program and then the
// real one, a chat started, closed and reopened from its session, and a chat asked to resolve
// a real merge conflict.
#include <gtest/gtest.h>

#ifdef LUMVANE_HAS_ENGINE

#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>

#include "Lumvane/Agent/ClaudeRequests.h"
#include "Lumvane/UI/Code/tests/CodeScreenFixture.h"
#include "Lumvane/UI/Code/tests/LiveFixture.h"
#include "Lumvane/UI/Look/EmptyState.h"
#include "Lumvane/UI/Repository/ConflictsView.h"
#include "Lumvane/UI/Settings/SettingsSections.h"
#include "Lumvane/UI/Settings/SettingsView.h"

namespace lumvane::app {
namespace {

using testing::runTask;
using testing::waitUntil;

class CodeScreenLive : public Live<CodeScreenTest> {
  protected:
    // True when no turn is running and the chat reports no activity. A chat that has not been sent
    // anything is idle as well, so a test that waits for an answer has to wait for something more,
    // such as the session id.
    bool idle(const ClaudeChat* chat) const {
        return !chat->state().running && chat->state().activity == ChatActivity::Idle;
    }
};

// Goes from a program path that leads nowhere to a working one with the same CodeView throughout,
// so the change from the unavailable state to the columns comes from the retry and not from a new
// view.
TEST_F(CodeScreenLive, MissingProgramThenRetryAndSettings) {
    const QString repoId = open(sandbox_.makeRepository("proyecto", {{"a.txt", "uno\n"}})).id;
    // The folder exists but holds no `claude` yet; the link made further down puts one at this
    // same path, so the setting never has to change.
    const QString program = sandbox_.folder("bin") + "/claude";
    access().setClaudeEnabled(true);
    model().setClaudePath(program);

    CodeView& view = makeView();
    ASSERT_TRUE(waitUntil([&] { return view.content() == CodeView::Content::Unavailable; }));
    // One path sent for the first check; the retry must bring the count to 2.
    EXPECT_EQ(sent("claude.setPath").size(), 1);
    EmptyState* state = view.unavailableState();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->titleLabel()->text(), "Claude Code no está disponible");
    EXPECT_EQ(state->symbol(), "terminal");
    const QString description = state->descriptionLabel()->text();
    EXPECT_TRUE(description.contains("<code>claude</code>")) << description.toStdString();
    EXPECT_TRUE(description.contains(CodeView::kInstallPage)) << description.toStdString();
    EXPECT_TRUE(description.contains("indícala en Ajustes › Claude Code."))
        << description.toStdString();

    // "Abrir Ajustes": the settings screen, on its Claude Code section.
    auto* settings = state->findChild<QPushButton*>("claudeOpenSettings");
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->text(), "Abrir Ajustes");
    settings->click();
    EXPECT_EQ(model().screen(), Screen::Settings);
    {
        // A settings view built only after the click still opens on the Claude section, so the
        // choice reaches a view that did not exist when the button was pressed.
        SettingsView shown(ViewEnvironment{model(), testing::noServices(), nullptr});
        EXPECT_EQ(shown.section(), SettingsSection::Claude);
    }
    model().setScreen(Screen::Code);

    // The program appears where the settings say; "Reintentar" finds it.
    ASSERT_TRUE(QFile::link(testing::AssistantFake::program(), program));
    // Counted before the retry, to be compared once the columns are there: bringing them up must
    // not ask for the sessions again.
    const qsizetype loads = sent("claude.sessions").size();
    auto* retry = state->findChild<QPushButton*>("claudeRetry");
    ASSERT_NE(retry, nullptr);
    EXPECT_EQ(retry->text(), "Reintentar");
    retry->click();
    ASSERT_TRUE(waitUntil([&] { return view.content() == CodeView::Content::Columns; }));
    EXPECT_EQ(sent("claude.setPath").size(), 2);
    ASSERT_NE(view.chatList(), nullptr);
    EXPECT_EQ(view.chatList()->rows().repoId(), repoId);
    EXPECT_TRUE(view.chatList()->rows().earlierSessions().isEmpty());
    EXPECT_EQ(sent("claude.sessions").size(), loads);
    EXPECT_EQ(middle(), "Programar con Claude");
}

// Follows one conversation through its whole life: a new chat, its first message, closing it, and
// opening it again from the session it left behind.
TEST_F(CodeScreenLive, ANewChatIsClosedAndReopenedFromItsSession) {
    open(sandbox_.makeRepository("proyecto", {{"a.txt", "uno\n"}}));
    // The path goes straight to the Claude model, without the settings, so the view shows its
    // columns from the start.
    ASSERT_TRUE(runTask(model().claude().setPath(testing::AssistantFake::program())).ok());
    CodeView& view = makeView();
    testing::showAndSettle(&view);
    ASSERT_EQ(view.content(), CodeView::Content::Columns);
    ASSERT_TRUE(waitUntil([&] { return !sent("claude.sessions").isEmpty(); }));

    list().newChatButton()->click();
    ASSERT_TRUE(waitUntil([&] { return model().codeChatId().has_value(); }));
    const QString chatId = *model().codeChatId();
    ClaudeChat* chat = model().claude().chats().value(chatId);
    ASSERT_NE(chat, nullptr);
    EXPECT_EQ(middle(), chatId);
    // The first row is the section heading and the second the chat, which has a general title
    // until its first message gives it one: "Chat nuevo" becomes "hola" below.
    EXPECT_EQ(rowTexts(), (QStringList{"Abiertos", "Chat nuevo, En reposo"}));
    EXPECT_EQ(list().view()->selectionModel()->selectedIndexes(),
              QModelIndexList{rows().chatIndex(chatId)});

    ASSERT_TRUE(
        runTask(model().agent().call(requests::claudeSend(chatId, "hola", {}, {}, {}, {}))).ok());
    // Idle alone would already hold before the message has any effect, as the row above shows; the
    // session id tells that the turn really took place.
    ASSERT_TRUE(waitUntil([&] { return chat->state().sessionId && idle(chat); }));
    // Copied now, because closing takes the chat out of the model and `chat` must not be used
    // after that.
    const QString sessionId = *chat->state().sessionId;
    EXPECT_EQ(rowTexts(), (QStringList{"Abiertos", "hola, En reposo"}));

    // Closing brings its session back under "Anteriores".
    const qsizetype loads = sent("claude.sessions").size();
    // The caller owns the menu. Its first action is the one that closes the chat.
    std::unique_ptr<QMenu> menu(list().contextMenu(rows().chatIndex(chatId), &view));
    ASSERT_NE(menu, nullptr);
    menu->actions()[0]->trigger();
    // The list was already asked for when the view opened, so the count has to grow past `loads`.
    // Waiting for the answers and for a filled section keeps the checks below from reading the
    // rows too early.
    ASSERT_TRUE(waitUntil([&] {
        return sent("claude.sessions").size() > loads && allAnswered() &&
               !rows().earlierSessions().isEmpty();
    }));
    EXPECT_FALSE(model().codeChatId());
    EXPECT_FALSE(model().claude().chats().contains(chatId));
    EXPECT_EQ(middle(), "Programar con Claude");
    ASSERT_EQ(rows().earlierSessions().size(), 1);
    EXPECT_EQ(rows().earlierSessions()[0].sessionId, sessionId);
    EXPECT_EQ(rows().index(0).data(Qt::DisplayRole).toString(), "Anteriores");

    // Its row reopens it: selected, and gone from "Anteriores" once the chat carries it.
    clickRow(rows().index(1));
    ASSERT_TRUE(waitUntil([&] { return model().codeChatId().has_value(); }));
    const auto opens = sent("claude.open");
    EXPECT_EQ(opens.last().params().value("sessionId", ""), sessionId.toStdString());
    // Looked up again by the current id, since the earlier pointer belongs to the chat that was
    // closed.
    ClaudeChat* reopened = model().claude().chats().value(*model().codeChatId());
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(middle(), reopened->id());
    ASSERT_TRUE(waitUntil([&] { return rows().earlierSessions().isEmpty(); }));
    // The "Abiertos" heading and the reopened chat; the other section has gone together with its
    // heading.
    EXPECT_EQ(rows().rowCount(), 2);
}

// Starts on the conflicts screen and ends on the coding screen. The CodeView is made only after
// the chat exists, so it has to pick up a selection that was there before it.
TEST_F(CodeScreenLive, AskingClaudeToResolveConflictsShowsItsChat) {
    const QString root = sandbox_.makeConflictingRepository("repo");
    QProcess merge;
    merge.setWorkingDirectory(root);
    merge.start("git", {"merge", "-q", "feat"});
    // Only the end of the process is checked: Git leaves a conflicting merge with a non-zero exit
    // code, and the conflict itself is confirmed on the model below.
    ASSERT_TRUE(merge.waitForFinished(30000));
    access().setClaudeEnabled(true);
    model().setClaudePath(testing::AssistantFake::program());
    runTask(model().configureClaude());
    openAndRead(root);
    ASSERT_EQ(model().conflicts(), QStringList{"saludo.txt"});

    model().setScreen(Screen::Conflicts);
    ConflictsView conflicts(ViewEnvironment{model(), testing::noServices(), nullptr});
    QPushButton* ask = nullptr;
    // Found by its visible text; if the wording changes, `ask` stays null and the assertion stops
    // the test.
    for (auto* button : conflicts.findChildren<QPushButton*>())
        if (button->text() == "Pedir a Claude que los resuelva") ask = button;
    ASSERT_NE(ask, nullptr);
    ask->click();
    ASSERT_TRUE(waitUntil([&] { return model().screen() == Screen::Code; }));
    ASSERT_TRUE(model().codeChatId());
    const QString chatId = *model().codeChatId();

    CodeView& view = makeView();
    EXPECT_EQ(view.content(), CodeView::Content::Columns);
    EXPECT_EQ(middle(), chatId);
    EXPECT_EQ(list().view()->selectionModel()->selectedIndexes(),
              QModelIndexList{rows().chatIndex(chatId)});
    // The log is opened anew at each poll, since it may not exist yet and grows while the fake
    // serves. Both the file's name and the instruction must have reached the service.
    ASSERT_TRUE(waitUntil([&] {
        QFile log(fake_->logPath());
        if (!log.open(QIODevice::ReadOnly)) return false;
        const QByteArray served = log.readAll();
        return served.contains("saludo.txt") && served.contains("Resuelve cada conflicto");
    }));
    // The session list was asked for after the entry kept the selection.
    ASSERT_TRUE(waitUntil([&] { return !sent("claude.sessions").isEmpty(); }));
    // Asking for the sessions must not replace the chat that was already selected.
    EXPECT_EQ(model().codeChatId(), chatId);
}

}  // namespace
}  // namespace lumvane::app

#else

// Keeps the suite visible in a build without the engine: it is reported as skipped instead of
// missing from the results.
TEST(CodeScreenLive, NeedsTheEngineProgram) {
    GTEST_SKIP() << "this build has no lumvane-agent";
}

#endif
