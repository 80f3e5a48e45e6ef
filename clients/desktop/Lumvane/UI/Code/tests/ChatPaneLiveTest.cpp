// Real turns through the pane: the engine (through the recording wrapper) runs the pinned
// claude program against the scripted fake of its service, in a temporary home.
#include <gtest/gtest.h>

#ifdef LUMVANE_HAS_ENGINE

#include <QMenu>
#include <QRegularExpression>

#include "LiveFixture.h"
#include "Lumvane/UI/Look/MenuPicker.h"
#include "PaneFixture.h"
#include "apptesting/Descendants.h"

namespace lumvane::app {
namespace {

using testing::killDescendant;
using testing::runTask;
using testing::waitUntil;

// Drives a chat pane as a user would and checks each step against three places: the requests
// recorded in the sandbox log, the state of the chat, and the rows of the transcript. The fixture
// prepares a repository and the program path, then every test makes a pane, opens a chat and hands
// it over before typing or clicking. Results arrive through the event loop, so the tests poll with
// waitUntil instead of checking right after an action. Where the moment between a send and its
// answer matters, a test holds "claude.send" before sending and releases it before waiting for the
// outcome.
class ChatPaneLive : public Live<PaneTest> {
  protected:
    void SetUp() override {
        Live::SetUp();
        // A skip or fatal failure inside the base SetUp returns only from that call, so it has to
        // be checked here before the model is used.
        if (IsSkipped() || HasFatalFailure()) return;
        repoId_ = open(sandbox_.makeRepository("proyecto", {{"a.txt", "uno\n"}})).id;
        ASSERT_TRUE(runTask(model().claude().setPath(testing::AssistantFake::program())).ok());
    }

    // Returns null after recording a failure, because ASSERT macros can't be used in a function
    // that returns a value. Callers assert on the pointer before giving it to the pane.
    ClaudeChat* openChat() {
        auto opened = runTask(model().claude().open(repoId_));
        EXPECT_TRUE(opened.ok());
        return opened.ok() ? opened.value() : nullptr;
    }

    // Chooses the menu item with that label, as a click on it would.
    void choose(const QString& menuName, const QString& label) {
        auto* picker = named<MenuPicker>(menuName);
        ASSERT_NE(picker, nullptr) << menuName.toStdString();
        // The label must match exactly. The first match triggers and leaves the function, so
        // reaching the end of the loop means that no item had that text.
        for (QAction* action : picker->menu()->actions())
            if (action->text() == label) return action->trigger();
        ADD_FAILURE() << "no " << label.toStdString();
    }

    // Also true for a chat whose turn has not started yet, so a wait needs a second sign that the
    // turn took place, such as its answer or text already streamed.
    bool idle(ClaudeChat* chat) const {
        return !chat->state().running && chat->state().activity == ChatActivity::Idle;
    }

    QString repoId_;
};

// Sends three messages in a row through one pane, by Return, by the button and by Ctrl+Return, and
// compares each recorded request as a whole.
TEST_F(ChatPaneLive, SendingTextChoicesAndAttachments) {
    const QString folder = sandbox_.folder("adjuntos");
    sandbox_.writeFile(folder + "/uno.txt", "1");
    sandbox_.writeFile(folder + "/dos.md", "2");
    const QList<QUrl> picked = {QUrl::fromLocalFile(folder + "/uno.txt"),
                                QUrl::fromLocalFile(folder + "/dos.md")};
    ChatPane& pane = makePane(testing::choosingItems(picked));
    ClaudeChat* chat = openChat();
    ASSERT_NE(chat, nullptr);
    pane.setChat(chat);
    testing::showAndSettle(&pane);
    const std::string id = chat->id().toStdString();

    // Every state the chat takes: a short turn may start and end between two polls.
    bool ran = false;
    QObject::connect(chat, &ClaudeChat::stateChanged, &pane,
                     [&] { ran = ran || chat->state().running; });

    // Trimmed, and the field empty before the engine answers.
    sandbox_.hold("claude.send");
    draft().setText("  hola\n");
    field().setFocus();
    pressReturn();
    // Checked with no wait in between: the draft is cleared while the key press is handled, not
    // when the answer comes.
    EXPECT_EQ(draft().text(), "");
    EXPECT_EQ(field().toPlainText(), "");
    // A held request already counts as sent, so the next check sees the draft with its answer
    // still pending.
    ASSERT_TRUE(waitUntil([&] { return sends().size() == 1; }));
    EXPECT_TRUE(draft().text().isEmpty());
    sandbox_.release();
    // Equality covers the whole object: with nothing chosen or attached, the request carries no
    // model, effort, permission mode or attachments key.
    EXPECT_EQ(sends()[0], (Json{{"chatId", id}, {"text", "hola"}}));
    ASSERT_TRUE(waitUntil([&] { return ran; }));

    // While the chat works: the choices go out with a message that reaches the engine.
    choose("claudeModel", "Opus");
    choose("claudeEffort", "Alto");
    choose("claudePermissionMode", "Preguntar");
    EXPECT_EQ(model().settings().readText("claudeModel").get(), QString("opus"));
    draft().setText("dos");
    named("claudeSend")->click();
    // Waiting for the answers as well lets the lookup below find the one for the second send.
    ASSERT_TRUE(waitUntil([&] { return sends().size() == 2 && allAnswered(); }));
    // The menu labels go out as other values: "Alto" becomes "high" and "Preguntar" becomes
    // "default".
    EXPECT_EQ(sends()[1], (Json{{"chatId", id},
                                {"text", "dos"},
                                {"model", "opus"},
                                {"effort", "high"},
                                {"permissionMode", "default"}}));
    const auto answer = sandbox_.log().answerTo(sent("claude.send")[1].id());
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(answer->contains("result")) << answer->dump();

    // The default model stores the empty text and leaves "model" out; picked files go out in
    // the order they were added.
    choose("claudeModel", "Modelo por defecto");
    EXPECT_EQ(model().settings().readText("claudeModel").get(), QString(""));
    named("claudeAttach")->click();
    EXPECT_EQ(draft().attachments(), picked);
    draft().setText("tres");
    QTest::keyClick(&field(), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return sends().size() == 3; }));
    // Effort and permission mode stay as chosen for the previous message, and attachments travel
    // as local paths, not as URLs.
    EXPECT_EQ(
        sends()[2],
        (Json{{"chatId", id},
              {"text", "tres"},
              {"attachments",
               {picked[0].toLocalFile().toStdString(), picked[1].toLocalFile().toStdString()}},
              {"effort", "high"},
              {"permissionMode", "default"}}));
    EXPECT_TRUE(draft().attachments().isEmpty());
    EXPECT_TRUE(allAnswered());
}

// Closing the chat directly in the engine leaves the pane with a chat that looks open, so both
// sends fail: one with the draft untouched since, one with new text typed before the failure
// arrives.
TEST_F(ChatPaneLive, AFailedSendNeverLosesTypedText) {
    ChatPane& pane = makePane();
    ClaudeChat* chat = openChat();
    ASSERT_NE(chat, nullptr);
    pane.setChat(chat);
    testing::showAndSettle(&pane);
    // Closed behind the store's back.
    ASSERT_TRUE(runTask(model().agent().call(requests::claudeClose(chat->id()))).ok());

    const QString closed = QStringLiteral("Ese chat ya no está abierto. Vuelve a abrirlo.");
    const QString folder = sandbox_.folder("adjuntos");
    sandbox_.writeFile(folder + "/a.txt", "1");
    const QUrl a = QUrl::fromLocalFile(folder + "/a.txt");
    draft().setText("hola");
    draft().add({a});
    pressReturn();
    EXPECT_TRUE(draft().text().isEmpty());
    // The error is the signal that the failure has been handled; the checks on the restored draft
    // depend on it.
    ASSERT_TRUE(waitUntil([&] { return model().error().has_value(); }));
    EXPECT_EQ(errorText(), closed);
    EXPECT_EQ(draft().text(), "hola");
    EXPECT_EQ(field().toPlainText(), "hola");
    EXPECT_EQ(draft().attachments(), QList<QUrl>{a});

    // Typed meanwhile: kept after the text that comes back and a blank line.
    model().setError(std::nullopt);
    sandbox_.hold("claude.send");
    pressReturn();
    // The count includes the first, failed send. This second one carries the restored "hola".
    ASSERT_TRUE(waitUntil([&] { return sends().size() == 2; }));
    EXPECT_TRUE(draft().text().isEmpty());
    QTest::keyClicks(&field(), "y algo");
    sandbox_.release();
    // This wait stands for the second failure only because the error was cleared above; with the
    // first still set it would pass at once.
    ASSERT_TRUE(waitUntil([&] { return model().error().has_value(); }));
    EXPECT_EQ(draft().text(), "hola\n\ny algo");
    // The file comes back once, not doubled by the second failure.
    EXPECT_EQ(draft().attachments(), QList<QUrl>{a});
}

TEST_F(ChatPaneLive, AHeldTurnStreamsAndStopKeepsItsText) {
    ChatPane& pane = makePane();
    ClaudeChat* chat = openChat();
    ASSERT_NE(chat, nullptr);
    pane.setChat(chat);
    testing::showAndSettle(&pane);
    EXPECT_FALSE(named("claudeCompact")->isEnabled()) << "never ran: no session";

    draft().setText("[escenario:hold] sigue");
    pressReturn();
    const ChatTranscriptModel* rows = pane.transcript()->transcript();
    const QRegularExpression working(QStringLiteral("^(Pensando…|Respondiendo…), \\d+ s$"));
    bool sawWorking = false;
    qsizetype firstLength = 0;
    // Both flags outlive a single poll. With streamed lengths of 0, 5 and 9, firstLength becomes 5
    // on the second poll and 9 > 5 passes on the third, which proves the text grew while the turn
    // was running.
    ASSERT_TRUE(waitUntil([&] {
        for (int row = 0; row < rows->rowCount(); ++row) {
            const auto live = rows->liveAt(row);
            if (live == ChatTranscriptModel::Live::Working &&
                working.match(rows->index(row).data(Qt::AccessibleTextRole).toString()).hasMatch())
                sawWorking = true;
        }
        const qsizetype length = chat->state().streamingText.size();
        if (firstLength == 0) firstLength = length;
        return sawWorking && firstLength > 0 && length > firstLength &&
               rowIds().contains(ChatTranscriptModel::kStreamedId);
    })) << rowIds().join(" ").toStdString();
    EXPECT_FALSE(named("claudeCompact")->isEnabled()) << "running";
    EXPECT_TRUE(shown(named("claudeStop")));
    EXPECT_FALSE(shown(named("claudeSend"))) << "working with an empty draft: stop only";

    named("claudeStop")->click();
    ASSERT_TRUE(waitUntil([&] { return idle(chat); }));
    QStringList texts;
    for (int row = 0; row < rows->rowCount(); ++row)
        texts << rows->index(row).data(Qt::AccessibleTextRole).toString();
    // The partial text has to remain as a row after the turn is stopped.
    EXPECT_TRUE(texts.join("\n").contains("sigo…")) << texts.join(" | ").toStdString();
    EXPECT_FALSE(model().error().has_value());
    EXPECT_EQ(sent("claude.stop").size(), 1);

    // Stop against an engine that is gone shows nothing.
    // The log is a value: its pids are kept before the loop runs over them.
    const QList<qint64> pids = sandbox_.log().enginePids();
    for (const qint64 pid : pids) killDescendant(pid);
    pane.stop();
    // A missing error gives nothing to wait for, so a fixed pause leaves time for a late one to
    // show up.
    QTest::qWait(200);
    EXPECT_FALSE(model().error().has_value());
}

TEST_F(ChatPaneLive, APlainTurnEndsAsAnItemThenCompacts) {
    ChatPane& pane = makePane();
    ClaudeChat* chat = openChat();
    ASSERT_NE(chat, nullptr);
    pane.setChat(chat);
    testing::showAndSettle(&pane);
    QStringList inserted;
    const ChatTranscriptModel* rows = pane.transcript()->transcript();
    // Ids are read at the moment of insertion, since the working row is gone by the time the turn
    // ends.
    QObject::connect(
        rows, &QAbstractItemModel::rowsInserted, &pane,
        [&](const QModelIndex&, int first, int last) {
            for (int row = first; row <= last; ++row)
                inserted << rows->index(row).data(ChatTranscriptModel::AutomationIdRole).toString();
        });
    draft().setText("[escenario:plain] hola");
    pressReturn();
    const QString answer = QStringLiteral("Hola, esta es una respuesta en tres partes.");
    // Turn summaries are filtered out so that the answer is the last item even when a summary
    // follows it.
    ASSERT_TRUE(waitUntil([&] {
        const QList<ChatItem> items = testing::withoutTurnSummaries(chat->items());
        return idle(chat) && !items.isEmpty() && items.last().text == answer;
    }));
    EXPECT_TRUE(inserted.contains(ChatTranscriptModel::kWorkingId));
    // The streamed text must give way to a regular item, or the answer would show twice.
    EXPECT_FALSE(rowIds().contains(ChatTranscriptModel::kStreamedId));
    EXPECT_FALSE(rowIds().contains(ChatTranscriptModel::kWorkingId));
    QStringList texts;
    for (int row = 0; row < rows->rowCount(); ++row)
        texts << rows->index(row).data(Qt::AccessibleTextRole).toString();
    EXPECT_TRUE(texts.contains("Claude: " + answer)) << texts.join(" | ").toStdString();

    // With a session and idle, compacting leaves its mark.
    ASSERT_TRUE(waitUntil([&] { return named("claudeCompact")->isEnabled(); }));
    named("claudeCompact")->click();
    // If the mark appears while the chat is still busy, the poll returns false and tries again, so
    // both conditions hold at the end.
    ASSERT_TRUE(waitUntil([&] {
        for (const ChatItem& item : chat->items())
            if (item.kind == ChatItem::Kind::Compacted) return idle(chat);
        return false;
    })) << errorText().toStdString();
    EXPECT_FALSE(model().error().has_value()) << errorText().toStdString();
}

}  // namespace
}  // namespace lumvane::app

#endif
