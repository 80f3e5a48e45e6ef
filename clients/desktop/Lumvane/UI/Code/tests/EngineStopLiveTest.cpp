// The coding screen when the engine is killed while a turn streams: the window says that the
// engine stopped and the chat shown comes back from its session once the engine is back, with
// the message being written kept.
#include <gtest/gtest.h>

#ifdef LUMVANE_HAS_ENGINE

#include "CodeScreenFixture.h"
#include "LiveFixture.h"
#include "Lumvane/Agent/ClaudeRequests.h"
#include "apptesting/Descendants.h"

namespace lumvane::app {
namespace {

using testing::runTask;
using testing::waitUntil;

class EngineStopLive : public Live<CodeScreenTest> {};

TEST_F(EngineStopLive, AKilledEngineIsSaidAndTheChatShownComesBackFromItsSession) {
    access().setClaudeEnabled(true);
    model().setClaudePath(testing::AssistantFake::program());
    // Installs the handlers of a relaunched engine, as the window's start does.
    runTask(model().start());
    const QString repoId = open(sandbox_.makeRepository("proyecto", {{"a.txt", "uno\n"}})).id;

    ChatDraft draft;
    CodeView view(ViewEnvironment{model(), testing::noServices(), &draft});
    view.resize(1100, 720);
    testing::showAndSettle(&view);
    ASSERT_TRUE(waitUntil([&] { return view.content() == CodeView::Content::Columns; }));
    auto opened = runTask(model().claude().open(repoId));
    ASSERT_TRUE(opened.ok()) << describe(opened.error()).toStdString();
    ClaudeChat* chat = opened.value();
    const QString chatId = chat->id();
    model().setCodeChatId(chatId);

    // A turn that streams until its program goes away.
    ASSERT_TRUE(runTask(model().agent().call(
                            requests::claudeSend(chatId, "[escenario:hold] sigue", {}, {}, {}, {})))
                    .ok());
    ASSERT_TRUE(waitUntil(
        [&] { return chat->state().sessionId && !chat->state().streamingText.isEmpty(); }));
    const QString sessionId = *chat->state().sessionId;
    ASSERT_EQ(view.pane()->chat(), chat);
    draft.setText("y ahora esto");
    EXPECT_FALSE(model().error());

    const qsizetype opens = sent("claude.open").size();
    const auto pids = sandbox_.log().enginePids();
    ASSERT_TRUE(testing::killDescendant(pids.last()));

    ASSERT_TRUE(waitUntil([&] { return model().error().has_value(); }));
    EXPECT_EQ(model().error()->kind, "ENGINE_STOPPED");
    EXPECT_EQ(model().error()->message,
              "El motor de Lumvane se detuvo y se ha vuelto a iniciar. El chat se abrió de nuevo "
              "desde su sesión; lo que faltaba de la respuesta se perdió.");
    ASSERT_TRUE(model().codeChatId());
    EXPECT_NE(*model().codeChatId(), chatId);
    ClaudeChat* reopened = model().claude().chats().value(*model().codeChatId());
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->repoId(), repoId);
    ASSERT_EQ(sent("claude.open").size(), opens + 1);
    EXPECT_EQ(sent("claude.open").last().params().value("sessionId", ""), sessionId.toStdString());
    EXPECT_GT(sandbox_.log().enginePids().size(), pids.size()) << "a new engine";
    ASSERT_TRUE(waitUntil([&] { return view.pane() && view.pane()->chat() == reopened; }));
    EXPECT_TRUE(view.pane()->isVisibleTo(&view)) << "the chat, not the empty page";
    EXPECT_EQ(draft.text(), "y ahora esto");
}

}  // namespace
}  // namespace lumvane::app

#endif
