// The cards and the strip over real turns: the engine (through the recording wrapper) runs the
// pinned claude program against the scripted fake of its service, asking in "Preguntar".
#include <gtest/gtest.h>

#ifdef LUMVANE_HAS_ENGINE

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>

#include "LiveFixture.h"
#include "Lumvane/UI/Code/ChatCards.h"
#include "Lumvane/UI/Code/SubagentsStrip.h"
#include "PaneFixture.h"

namespace lumvane::app {
namespace {

using testing::runTask;
using testing::waitUntil;

// Each case starts with a repository holding one committed file and a permission mode that asks,
// then sends a message whose "[escenario:…]" mark names the scripted turn. The cases act on the
// cards as a user would and read the outcome in three places: the requests sent to the engine, the
// chat's items and the files on disk.
class ChatCardsLive : public Live<PaneTest> {
  protected:
    void SetUp() override {
        Live::SetUp();
        // A skip or a fatal failure in the base SetUp returns only from that function, so this one
        // has to stop by itself before it uses a model that may not be there.
        if (IsSkipped() || HasFatalFailure()) return;
        repo_ = sandbox_.makeRepository("proyecto", {{"a.txt", "uno\n"}});
        repoId_ = open(repo_).id;
        ASSERT_TRUE(runTask(model().claude().setPath(testing::AssistantFake::program())).ok());
        // The mode in which the program asks before it uses a tool; without it no permission card
        // would come. The subagent case clears it to see the refusal.
        model().settings().write("claudePermissionMode", QStringLiteral("default"));
    }

    // A new chat in a fresh pane, with this first message sent.
    ClaudeChat* start(const QString& text, std::optional<QString> session = std::nullopt) {
        // Without a session this opens a new chat; with one it opens that session again.
        auto opened = runTask(model().claude().open(repoId_, session));
        EXPECT_TRUE(opened.ok());
        // A fatal assertion cannot be used in a function that returns a value, so the failure is
        // recorded above and the caller gets null.
        if (!opened.ok()) return nullptr;
        ChatPane& pane = makePane();
        pane.setChat(opened.value());
        testing::showAndSettle(&pane);
        // An empty text opens the chat without starting a turn, which is how a stored session is
        // read back untouched.
        if (!text.isEmpty()) {
            draft().setText(text);
            pressReturn();
        }
        return opened.value();
    }
    // A chat in which nothing has happened yet is also not running and Idle, so at least one item
    // is asked for before the turn counts as finished.
    bool idle(ClaudeChat* chat) const {
        return !chat->state().running && chat->state().activity == ChatActivity::Idle &&
               !chat->items().isEmpty();
    }
    // The plain text of the rows.
    QStringList rowTexts() const {
        QStringList texts;
        const ChatTranscriptModel* rows = pane_->transcript()->transcript();
        for (int row = 0; row < rows->rowCount(); ++row)
            texts << rows->index(row).data(Qt::AccessibleTextRole).toString();
        return texts;
    }
    // The first tool item with that name, or null while there is none, which lets the waits use it
    // as their condition.
    const ChatItem* tool(ClaudeChat* chat, const QString& name) const {
        for (const ChatItem& item : chat->items())
            if (item.kind == ChatItem::Kind::Tool && item.name == name) return &item;
        return nullptr;
    }
    // A refusal has to show in two places: the item is marked as denied and carries no output, and
    // exactly one transcript row names the tool together with "Denegado".
    void expectDenied(ClaudeChat* chat, const QString& name) {
        const ChatItem* item = tool(chat, name);
        ASSERT_NE(item, nullptr) << rowTexts().join(" | ").toStdString();
        EXPECT_TRUE(item->permissionDenied.value_or(false));
        EXPECT_FALSE(item->output && !item->output->isEmpty());
        EXPECT_TRUE(rowTexts().filter(name).filter("Denegado").size() == 1)
            << rowTexts().join(" | ").toStdString();
    }
    // The parameters of every recorded request of that method, oldest first, so that last() is the
    // latest answer.
    QList<Json> params(const QString& method) const {
        QList<Json> all;
        for (const auto& request : sent(method)) all << request.params();
        return all;
    }
    // Whether the fake received an error result for that tool use.
    bool refusedAtTheService(const std::string& toolUseId) const {
        QFile log(fake_->logPath());
        if (!log.open(QIODevice::ReadOnly)) return false;
        for (const QByteArray& line : log.readAll().split('\n')) {
            // With exceptions turned off a line that does not parse gives a discarded value, which
            // is not an object and is skipped, such as the empty piece after the last line break.
            const Json entry = Json::parse(line.toStdString(), nullptr, false);
            if (!entry.is_object() || !entry.contains("body")) continue;
            Json body = entry["body"];
            // The body may be logged as an object or as a string holding JSON; the string is
            // parsed here so that both go through the same search.
            if (body.is_string()) body = Json::parse(body.get<std::string>(), nullptr, false);
            if (!body.is_object()) continue;
            for (const Json& message : body.value("messages", Json::array())) {
                // The content of a message may be plain text; only an array holds tool result
                // blocks.
                if (!message.value("content", Json()).is_array()) continue;
                for (const Json& block : message["content"])
                    if (block.value("type", "") == "tool_result" &&
                        block.value("tool_use_id", "") == toolUseId &&
                        block.value("is_error", false))
                        return true;
            }
        }
        return false;
    }

    QString repo_;
    QString repoId_;
};

// The same scripted write runs three times, once for each answer. The note is deleted after each
// allowed run, so that the next check of the file speaks only of its own run.
TEST_F(ChatCardsLive, WriteNoteAllowedOnceAlwaysOrRefused) {
    const QString note = repo_ + "/nota.txt";
    ClaudeChat* chat = start("[escenario:write-note] hola");
    ASSERT_TRUE(waitUntil([&] { return pane_->permissionCard() != nullptr; }));
    auto* card = pane_->permissionCard();
    EXPECT_EQ(card->findChild<QLabel*>("claudePermissionTitle")->text(),
              "Claude quiere usar Write");
    EXPECT_EQ(card->findChild<QLabel*>("claudePermissionSummary")->text(), "nota.txt");
    QStringList buttons;
    QList<QPushButton*> list = card->findChildren<QPushButton*>();
    // findChildren follows the object tree, not the screen, so the buttons are sorted from left to
    // right before their order is compared.
    std::sort(list.begin(), list.end(),
              [](auto* a, auto* b) { return a->geometry().x() < b->geometry().x(); });
    for (auto* b : list) buttons << b->text();
    EXPECT_EQ(buttons,
              (QStringList{"Rechazar", "Permitir Write siempre en este chat", "Permitir"}));
    EXPECT_GT(list[2]->geometry().x() - list[0]->geometry().right(), 40) << "the spacer";
    // A double click sends one answer.
    QTest::mouseClick(named("claudeAllow"), Qt::LeftButton);
    // Comes before the first answer can have finished the turn; the count below is read only once
    // the chat is idle.
    QTest::mouseClick(named("claudeAllow"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return idle(chat); })) << errorText().toStdString();
    EXPECT_EQ(sent("claude.permission").size(), 1);
    EXPECT_EQ(params("claude.permission")[0]["choice"], "allow");
    EXPECT_TRUE(QFileInfo::exists(note));
    EXPECT_EQ(pane_->permissionCard(), nullptr);
    QFile::remove(note);

    // Always allowed.
    chat = start("[escenario:write-note] siempre");
    ASSERT_TRUE(waitUntil([&] { return pane_->permissionCard() != nullptr; }));
    QTest::mouseClick(named("claudeAllowAlways"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return idle(chat); }));
    EXPECT_EQ(params("claude.permission").last()["choice"], "allowAlways");
    EXPECT_TRUE(QFileInfo::exists(note));
    QFile::remove(note);

    // Refused: no file, and the row reads "Denegado", also in the session opened again.
    chat = start("[escenario:write-note] no");
    ASSERT_TRUE(waitUntil([&] { return pane_->permissionCard() != nullptr; }));
    QTest::mouseClick(named("claudeDeny"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return idle(chat); }));
    EXPECT_EQ(params("claude.permission").last()["choice"], "deny");
    EXPECT_FALSE(QFileInfo::exists(note));
    expectDenied(chat, "Write");
    // Kept before the chat is closed, as it is what opens the same session again.
    const QString session = chat->state().sessionId.value_or(QString());
    ASSERT_FALSE(session.isEmpty());
    // The pane lets go of the chat first, so that it is not showing one that is being closed.
    pane_->setChat(nullptr);
    ASSERT_TRUE(runTask(model().claude().close(chat)).ok());
    ClaudeChat* again = start(QString(), session);
    ASSERT_NE(again, nullptr);
    // No message was sent this time, so a Write item can only come from the stored session.
    ASSERT_TRUE(waitUntil([&] { return tool(again, "Write") != nullptr; }));
    expectDenied(again, "Write");
}

// Two ways to push. The plain one is refused without asking, so no card may appear; the one with
// an option before the subcommand asks, with the Git warning and no way to allow it for good.
TEST_F(ChatCardsLive, GitPushRefusedOrAskedWithTheWarning) {
    ClaudeChat* chat = start("[escenario:git-push] sube");
    bool carded = false;
    ASSERT_TRUE(waitUntil([&] {
        // Remembered across polls, because a card that came and went would be gone by the time the
        // chat is idle.
        carded = carded || pane_->permissionCard();
        return idle(chat) && tool(chat, "Bash");
    }));
    EXPECT_FALSE(carded);
    expectDenied(chat, "Bash");

    chat = start("[escenario:git-c-push] sube");
    // The card may show before its warning is laid out on a slow machine.
    ASSERT_TRUE(waitUntil([&] {
        return pane_->permissionCard() != nullptr && shown(named<QWidget>("claudeGitWarning"));
    }));
    auto* warning = named<QWidget>("claudeGitWarning");
    EXPECT_EQ(warning->findChild<QLabel*>()->text(),
              "Es una operación git que cambia el repositorio o el remoto. Recházala y hazla "
              "desde Lumvane (Hacer commit…, Pull, Push), que muestra antes lo que va a pasar.");
    // Allowing for good is not offered for a Git write, which leaves only "Rechazar" and
    // "Permitir".
    EXPECT_EQ(named("claudeAllowAlways"), nullptr);
    EXPECT_EQ(pane_->permissionCard()->findChildren<QPushButton*>().size(), 2);
    QTest::mouseClick(named("claudeDeny"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return idle(chat); }));
    // Looks past the interface: the refusal must have gone back to the service as an error result
    // for this very tool use.
    EXPECT_TRUE(refusedAtTheService("toolu_git-c-push_0_0"));
}

// C is chosen before A, yet the answer reads "A, C": the labels are sent in sorted order, not in
// the order of the clicks.
TEST_F(ChatCardsLive, MultipleChoiceAnswered) {
    ClaudeChat* chat = start("[escenario:ask-multiple] pregunta");
    ASSERT_TRUE(waitUntil([&] { return pane_->questionCard() != nullptr; }));
    auto option = [&](const QString& label) -> QAbstractButton* {
        for (auto* b : pane_->questionCard()->findChildren<QAbstractButton*>())
            if (b->text() == label) return b;
        return nullptr;
    };
    // Clicks near the left edge, on the indicator: a choice can be wider than its label, and its
    // centre may then lie outside the part that takes clicks.
    QTest::mouseClick(option("C"), Qt::LeftButton, {}, QPoint(6, option("C")->height() / 2));
    QTest::mouseClick(option("A"), Qt::LeftButton, {}, QPoint(6, option("A")->height() / 2));
    QTest::mouseClick(named("claudeReply"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return idle(chat) && pane_->questionCard() == nullptr; }));
    EXPECT_EQ(params("claude.answer")[0]["answers"], (Json{{"¿Qué letras quieres?", "A, C"}}));
    EXPECT_TRUE(rowTexts().filter("→ A, C").size() == 1) << rowTexts().join(" | ").toStdString();
}

TEST_F(ChatCardsLive, SubagentInTheStripAndTheRefusalWithoutAMode) {
    ClaudeChat* chat = start("[escenario:subagent] delega");
    // Every state the chat takes, not only those a poll happens to see: under load the start
    // and the end of the subagent may arrive together.
    bool sawRunning = false;
    // The pane is the context object, so the connection ends with it.
    QObject::connect(chat, &ClaudeChat::stateChanged, pane_.get(), [&] {
        if (!pane_->subagentsStrip()) return;
        for (const ChatSubagent& a : pane_->subagentsStrip()->subagents())
            sawRunning = sawRunning || a.state == ChatSubagent::State::Running;
    });
    // Idle alone is not enough: the strip must also hold its one subagent as Done before its texts
    // are read.
    ASSERT_TRUE(waitUntil([&] {
        const SubagentsStrip* strip = pane_->subagentsStrip();
        return idle(chat) && strip && strip->subagents().size() == 1 &&
               strip->subagents()[0].state == ChatSubagent::State::Done;
    })) << errorText().toStdString();
    SubagentsStrip* strip = pane_->subagentsStrip();
    EXPECT_TRUE(sawRunning);
    QStringList header;
    for (auto* l : strip->findChildren<QLabel*>()) header << l->text();
    EXPECT_TRUE(header.contains("Subagentes (1)"));
    auto entries = strip->findChildren<QPushButton*>("claudeSubagent");
    ASSERT_EQ(entries.size(), 1);
    // The state comes first in the name, so a screen reader says it before the kind and the
    // description.
    EXPECT_TRUE(entries[0]->accessibleName().startsWith("Terminado, general-purpose, Revisa algo"));
    QTest::mouseClick(entries[0], Qt::LeftButton);
    ASSERT_NE(strip->detail(), nullptr);
    QStringList texts;
    for (auto* l : strip->detail()->findChildren<QLabel*>()) texts << l->text();
    for (const char* text : {"Pasos", "Read", "a.txt", "Resultado", "a.txt dice uno."})
        EXPECT_TRUE(texts.contains(text)) << text;
    strip->detail()->close();

    // With no permission mode the program refuses the agent tool, and the error says so.
    model().settings().write("claudePermissionMode", QString());
    chat = start("[escenario:subagent] sin modo");
    // Waits for the error as well, so that an idle state seen before it arrives does not end the
    // wait.
    ASSERT_TRUE(waitUntil([&] { return idle(chat) && chat->state().error; }));
    EXPECT_EQ(*chat->state().error,
              "Claude no pudo usar Agent: el modo de permisos lo rechazó. Elige «Preguntar» en "
              "Permisos para decidirlo tú.");
}

}  // namespace
}  // namespace lumvane::app

#endif
