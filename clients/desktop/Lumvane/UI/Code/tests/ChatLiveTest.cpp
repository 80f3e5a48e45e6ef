// One real turn drawn as rows: the engine (through the recording wrapper) runs the pinned
// claude program against the scripted fake of its service, and the transcript shows what the
// engine sent, read back through accessibility in this process.
#include <gtest/gtest.h>

#ifndef LUMVANE_HAS_ENGINE

TEST(ChatLive, NeedsTheEngineProgram) {
    GTEST_SKIP() << "this build has no lumvane-agent";
}

#else

#include "Lumvane/Agent/ClaudeRequests.h"
#include "Lumvane/UI/Code/ChatRowText.h"
#include "TranscriptFixture.h"
#include "apptesting/AssistantFake.h"
#include "apptesting/GuiTest.h"
#include "apptesting/ModelFixture.h"

namespace lumvane::app {
namespace {

using testing::runTask;
using testing::waitUntil;

class ChatLive : public ModelTest {};

// The accessible texts of the view's rows, read from a fresh accessibility tree.
QStringList accessibleTexts(ChatTranscriptView& view) {
    if (QAccessibleInterface* cached = QAccessible::queryAccessibleInterface(&view))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(cached));
    QStringList texts;
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&view);
    for (int i = 0; list && i < list->childCount(); ++i)
        texts << list->child(i)->text(QAccessible::Name);
    return texts;
}

TEST_F(ChatLive, AWrittenNoteShowsAsUserToolAndAssistantRows) {
    if (!testing::AssistantFake::programInstalled())
        GTEST_SKIP() << "scripts/install-deps.sh installs claude";
    testing::AssistantFake fake(sandbox_);
    startModel();
    const RepoInfo repo = open(sandbox_.makeRepository("proyecto", {{"a.txt", "uno\n"}}));
    ClaudeStore& store = model().claude();
    ASSERT_TRUE(runTask(store.setPath(testing::AssistantFake::program())).ok());
    auto opened = runTask(store.open(repo.id));
    ASSERT_TRUE(opened.ok());
    ClaudeChat* chat = opened.value();

    ChatTranscriptModel transcript(chat);
    PlatformServices services;
    ChatTranscriptView view(&transcript, services);
    view.resize(600, 800);
    testing::showAndSettle(&view);

    const QString message = QStringLiteral("[escenario:write-note] escribe la nota");
    // Accepting edits: the write needs no permission card.
    ASSERT_TRUE(runTask(model().agent().call(requests::claudeSend(chat->id(), message, {}, "sonnet",
                                                                  "high", "acceptEdits")))
                    .ok());
    ASSERT_TRUE(waitUntil([&] {
        const QList<ChatItem> items = testing::withoutTurnSummaries(chat->items());
        return !chat->state().running && chat->state().activity == ChatActivity::Idle &&
               !items.isEmpty() && items.last().kind != ChatItem::Kind::User &&
               items.last().text == QString("Nota escrita.");
    })) << accessibleTexts(view).join(" | ").toStdString();

    // The rows, in order: the message, the tool with its counts, the closing answer.
    const QStringList texts = accessibleTexts(view);
    ASSERT_EQ(texts.size(), transcript.rowCount()) << "no working row once idle";
    const ChatItem* tool = nullptr;
    for (const ChatItem& item : chat->items())
        if (item.kind == ChatItem::Kind::Tool) tool = &item;
    ASSERT_NE(tool, nullptr);
    ASSERT_TRUE(tool->edit.has_value());
    // One line written, counted as git would: its final line break adds no empty line.
    EXPECT_EQ(tool->edit->added, 1);
    EXPECT_EQ(tool->edit->removed, 0);
    const QString counts = addedCountText(*tool->edit) + " " + removedCountText(*tool->edit);
    EXPECT_EQ(counts, QString::fromUtf8("+1 \u22120"));
    const QString toolText = toolHeaderText(*tool) + ", " + counts;
    EXPECT_TRUE(tool->summary.value_or("").contains("nota.txt"));

    const qsizetype user = texts.indexOf("Tú: " + message);
    const qsizetype toolRow = texts.indexOf(toolText);
    const qsizetype answer = texts.indexOf("Claude: Nota escrita.");
    EXPECT_EQ(user, 0) << texts.join(" | ").toStdString();
    EXPECT_GT(toolRow, user) << texts.join(" | ").toStdString();
    EXPECT_GT(answer, toolRow) << texts.join(" | ").toStdString();
    EXPECT_EQ(transcript.index(int(toolRow)).data(ChatTranscriptModel::AutomationIdRole), tool->id);

    // Opened, the tool row reads its lines too.
    ASSERT_TRUE(transcript.toggleExpanded(int(toolRow)));
    EXPECT_TRUE(
        accessibleTexts(view).value(toolRow).startsWith(toolText + "\n+ hola desde la nota"));
}

}  // namespace
}  // namespace lumvane::app

#endif
