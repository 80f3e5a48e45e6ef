// The chat pane and its composer over the real engine, with chats filed by hand in exact
// states: keys, buttons, suggestions, attachments, the gauge and the specialist. No assistant
// program runs here; the engine answers the command and agent lists from the repository.
#include <gtest/gtest.h>

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QSignalSpy>

#include "Lumvane/UI/Code/ComposerControls.h"
#include "Lumvane/UI/Look/MenuPicker.h"
#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/TextScale.h"
#include "PaneFixture.h"
#include "apptesting/AssistantFake.h"

#ifndef LUMVANE_HAS_ENGINE

// Without LUMVANE_HAS_ENGINE the rest of the file is left out of the build, so this single skipped
// test keeps the suite visible in the report, with its reason.
TEST(ChatPane, NeedsTheEngineProgram) {
    GTEST_SKIP() << "this build has no lumvane-agent";
}

#else

namespace lumvane::app {
namespace {

using testing::runTask;
using testing::waitUntil;

// Starts from the shared idle state and overwrites or adds the given top-level keys, so a case
// spells out just the fields it depends on. A key given twice keeps its last value.
Json idleWith(std::initializer_list<std::pair<const char*, Json> > fields) {
    Json state = testing::idleState();
    for (const auto& [key, value] : fields) state[key] = value;
    return state;
}

// Adds to the pane fixture a running engine with one repository open. googletest builds a new
// fixture object for each test, so the chats and drafts of one test are not met by the next.
class ChatPaneTest : public PaneTest {
  protected:
    // Writes the file, making its folders first.
    void write(const QString& path, const QByteArray& content) {
        // Creates the parent folder of the path: for root/.claude/commands/deploy.md that is
        // root/.claude/commands. mkpath also succeeds when the folder is already there, so writing
        // several files into one folder is fine.
        QDir().mkpath(QFileInfo(path).absolutePath());
        sandbox_.writeFile(path, content);
    }

    // The model has to be started first, because opening the repository and setting the program
    // path both go through it.
    void SetUp() override {
        startModel();
        repoId_ = open(sandbox_.makeRepository("proyecto", {{"a.txt", "uno\n"}})).id;
        // The engine serves the command and agent lists once it knows the assistant program;
        // none of these cases runs it.
        if (testing::AssistantFake::programInstalled()) {
            // A fatal failure in SetUp keeps the test body from running, so a refused path is
            // reported here and not later as a suggestion list that stays empty.
            ASSERT_TRUE(runTask(model().claude().setPath(testing::AssistantFake::program())).ok());
        }
    }
    // The repository opened in SetUp. Tests that need their own commands or agents open another
    // one and leave this aside.
    QString repoId_;
};

// The steps share one pane and one draft, and each starts from the text the step before it left.
// Text goes in through the field's keys or through the draft, and is read back from the draft or
// from both, since the two must agree.
TEST_F(ChatPaneTest, KeysOfTheDraftField) {
    ChatPane& pane = makePane();
    ClaudeChat* chat = stubChat("c", repoId_, idleWith({{"promptSuggestion", "Añade tests"}}));
    pane.setChat(chat);
    testing::showAndSettle(&pane);
    field().setFocus();
    EXPECT_EQ(field().accessibleName(), ChatComposer::kDraftLabel);
    // The placeholder joins the suggestion and the key that takes it; the description below says
    // the same in a sentence for screen readers.
    EXPECT_EQ(field().placeholderText(), "Añade tests  ⇥ Tab");
    EXPECT_EQ(field().accessibleDescription(), "Sugerencia: Añade tests. Pulsa Tab para usarla.");

    // Tab on an empty draft of an idle chat takes the suggestion.
    QTest::keyClick(&field(), Qt::Key_Tab);
    // Draft and field are checked apart: the key is pressed in the field, but the draft is what
    // gets sent.
    EXPECT_EQ(draft().text(), "Añade tests");
    EXPECT_EQ(field().toPlainText(), "Añade tests");
    EXPECT_EQ(field().accessibleDescription(), "") << "the draft is no longer empty";
    EXPECT_EQ(field().placeholderText(), ChatComposer::kDraftLabel);

    // With a draft, or while the chat runs, Tab is not taken.
    QTest::keyClick(&field(), Qt::Key_Tab);
    // The unchanged text also rules out that the key typed a tab character into the draft.
    EXPECT_EQ(draft().text(), "Añade tests");
    // Emptied first, since a draft with text would already keep the suggestion away and hide the
    // effect of the running state.
    draft().setText("");
    // Replaces the state of the same chat in place. The working state carries the very same
    // suggestion, so its absence below can come from the run alone and not from missing data.
    chat->reset({"c",
                 "",
                 2,
                 testing::decoded<ChatState>([] {
                     Json s = testing::workingState();
                     s["promptSuggestion"] = "Añade tests";
                     return s;
                 }()),
                 {}});
    EXPECT_FALSE(composer().promptSuggestion());
    // A Tab that the field does not take can move the focus to another control, so the focus is
    // put back before the next press.
    field().setFocus();
    QTest::keyClick(&field(), Qt::Key_Tab);
    EXPECT_EQ(draft().text(), "");

    // Shift-Return adds a line break at the end, wherever the insertion point is.
    draft().setText("uno dos");
    // With the insertion point at the start, a break inserted there would give "\nuno dos"; the
    // expected "uno dos\n" tells the two apart.
    field().moveCursor(QTextCursor::Start);
    pressReturn(Qt::ShiftModifier);
    EXPECT_EQ(draft().text(), "uno dos\n");
    // Alt-Return is left to the field; nothing is sent.
    pressReturn(Qt::AltModifier);
    // This covers the Shift-Return above as well, since a message sent by either press would be
    // listed here.
    EXPECT_TRUE(sends().isEmpty());

    // A draft of blanks sends nothing and stays as typed; the send button is disabled.
    draft().setText("  \n ");
    pressReturn();
    EXPECT_TRUE(allAnswered());
    EXPECT_TRUE(sends().isEmpty());
    // Compared with its exact blanks, so a draft trimmed or cleared by the refused send would fail
    // here.
    EXPECT_EQ(draft().text(), "  \n ");
    EXPECT_FALSE(named("claudeSend")->isEnabled());
}

// A permission mode the menu does not offer, written into the settings file by hand, is the
// default one: the menu shows it and the message goes out without a mode. A mode it offers goes.
TEST_F(ChatPaneTest, TheStoredModeCountsOnlyWhenTheMenuOffersIt) {
    // The first value is one the menu lacks and the second one it has, so both branches run
    // through the same steps.
    for (const QString& stored : {QString("bypassPermissions"), QString("plan")}) {
        SCOPED_TRACE(stored.toStdString());
        // Written before the pane is made, so the pane meets the stored value from its start and
        // not as a later change.
        model().settings().write("claudePermissionMode", stored);
        ChatPane& pane = makePane();
        pane.setChat(stubChat("c", repoId_, testing::idleState()));
        testing::showAndSettle(&pane);
        const bool offered = stored == "plan";
        EXPECT_EQ(named<MenuPicker>("claudePermissionMode")->currentText(),
                  offered ? "Solo planificar" : "Permisos por defecto");
        // The second pass can find the first pass's message already listed, so each pass waits for
        // one more than it found instead of for a fixed number.
        const qsizetype before = sends().size();
        // The answer is held back until the request has been seen. Without that, the engine's
        // refusal could arrive while the test is still waiting for the message.
        sandbox_.hold("claude.send");
        draft().setText("hola");
        pane.send();
        ASSERT_TRUE(waitUntil([&] { return sends().size() == before + 1; }));
        sandbox_.release();
        // Looks for the key itself: a mode that is not offered must leave the field out
        // altogether, not send it empty or with the default's name.
        EXPECT_EQ(sends().back().contains("permissionMode"), offered) << sends().back().dump();
        if (offered) {
            EXPECT_EQ(sends().back()["permissionMode"], "plan");
        }
        // The stub chat is no chat of the engine's: its refusal is left aside.
        ASSERT_TRUE(waitUntil([&] { return allAnswered(); }));
        // The refusal leaves an alert on the model, which is shared by both passes, so it is
        // cleared before the next one.
        model().setError(std::nullopt);
    }
}

// The field's height follows the number of lines in the draft between a floor of two and a ceiling
// of twelve. The three texts below try the floor, a value between and the ceiling.
TEST_F(ChatPaneTest, TheDraftFieldGrowsFromTwoToTwelveLines) {
    ChatPane& pane = makePane();
    pane.setChat(stubChat("c", repoId_, testing::idleState()));
    testing::showAndSettle(&pane);
    // Measured while the draft is empty, as the base that the grown field is compared with at the
    // end.
    const int two = field().height();
    EXPECT_EQ(field().shownLines(), 2);
    draft().setText("1\n2\n3\n4\n5");
    // The field is read after pending events have run, so a resize queued by the new text has
    // taken place.
    QCoreApplication::processEvents();
    EXPECT_EQ(field().shownLines(), 5);
    // Thirty times "x\n" makes 31 lines, counting the empty one after the last break, well past
    // the ceiling of 12.
    draft().setText(QString("x\n").repeated(30));
    QCoreApplication::processEvents();
    EXPECT_EQ(field().shownLines(), 12);
    // The line count alone would not show that the layout is asked for more room, so the size hint
    // is compared too.
    EXPECT_GT(field().sizeHint().height(), two);
}

// One pane goes through a table of chat states and drafts. Send depends on both the run state and
// the draft, stop on the run, and compact needs a session and an idle chat.
TEST_F(ChatPaneTest, ButtonsFollowTheChatAndTheDraft) {
    ChatPane& pane = makePane();
    testing::showAndSettle(&pane);
    auto* send = named<RoundButton>("claudeSend");
    auto* stop = named<RoundButton>("claudeStop");
    auto* compact = named("claudeCompact");
    // Fatal, because the three pointers are used without further checks below.
    ASSERT_TRUE(send && stop && compact);
    const struct {
        const char* name;
        Json state;
        const char* draft;
        bool sendShown, sendEnabled, stopShown, compactEnabled;
        const char* sendHelp;
    } cases[] = {
        {"idle, empty", testing::idleState(), "", true, false, false, false,
         "Enviar (↩; Mayús+↩ para nueva línea)"},
        {"idle with a session", idleWith({{"sessionId", "s"}}), "hola", true, true, false, true,
         "Enviar (↩; Mayús+↩ para nueva línea)"},
        {"working, empty", testing::workingState(), "", false, false, true, false, nullptr},
        {"working with a session and a draft",
         [] {
             // A session alone does not enable compacting: this case has one and is still running,
             // so compact stays disabled.
             Json s = testing::workingState();
             s["sessionId"] = "s";
             return s;
         }(),
         "h", true, true, true, false,
         "Se enviará cuando Claude termine (o a mitad de turno si puede)"},
    };
    // Gives every case a chat id of its own, c1 to c4, so the pane sees a change of chat each time
    // and not an update of the same one.
    int n = 0;
    for (const auto& c : cases) {
        pane.setChat(stubChat(QStringLiteral("c%1").arg(++n), repoId_, c.state));
        // The draft is the window's and survives the change of chat, so it is set in every case,
        // even to nothing. Left alone, the "hola" of the second case would still be there in the
        // third and the send button would show.
        draft().setText(QString::fromUtf8(c.draft));
        EXPECT_EQ(shown(send), c.sendShown) << c.name;
        EXPECT_EQ(shown(stop), c.stopShown) << c.name;
        EXPECT_EQ(compact->isEnabled(), c.compactEnabled) << c.name;
        // The remaining checks are for a visible button. The third case hides it and has a null
        // help text, which is not read thanks to this condition.
        if (c.sendShown) {
            EXPECT_EQ(send->isEnabled(), c.sendEnabled) << c.name;
            // The disabled look is the same blue at 0.4 opacity, so the colour is checked as well
            // as the enabled flag.
            EXPECT_EQ(send->fill(), c.sendEnabled ? lvBlue() : withOpacity(lvBlue(), 0.4))
                << c.name;
            EXPECT_EQ(send->toolTip(), QString::fromUtf8(c.sendHelp)) << c.name;
        }
    }
    EXPECT_EQ(send->accessibleName(), "Enviar");
    EXPECT_EQ(stop->accessibleName(), "Detener");
    EXPECT_EQ(compact->accessibleName(), "Compactar la conversación");
    EXPECT_EQ(named("claudeAttach")->accessibleName(), "Adjuntar archivos");
}

TEST_F(ChatPaneTest, QueueGaugeAndLiveLines) {
    ChatPane& pane = makePane();
    testing::showAndSettle(&pane);
    auto* gauge = pane.findChild<ContextGauge*>("claudeContext");
    ASSERT_NE(gauge, nullptr);
    // The plain idle state has neither a context fraction nor queued messages, so both the gauge
    // and the queue label must stay hidden.
    pane.setChat(stubChat("c1", repoId_, testing::idleState()));
    EXPECT_FALSE(shown(gauge)) << "no fraction, no gauge";
    EXPECT_FALSE(shown(pane.findChild<QWidget*>("claudeQueue")));

    pane.setChat(stubChat("c2", repoId_,
                          idleWith({{"contextFraction", 0.57},
                                    {"contextTokens", 91200},
                                    {"contextWindow", 200000},
                                    {"queued", {"a", "b"}},
                                    {"error", "Algo falló"},
                                    {"notice", "Un aviso"}})));
    EXPECT_TRUE(shown(gauge));
    // The percentage comes from the fraction, not from the token counts: 0.57 gives 57, while
    // 91,200 of 200,000 would be about 46. The counts appear only in the tooltip, shortened to 91k
    // and 200k.
    EXPECT_EQ(gauge->accessibleName(), "Contexto usado 57 por ciento");
    EXPECT_EQ(gauge->toolTip(),
              "Contexto usado: 57 % (91k de 200k tokens). Claude compacta la "
              "conversación solo cuando se acerca al límite.");
    auto* queue = pane.findChild<QLabel*>("claudeQueue");
    EXPECT_TRUE(shown(queue));
    EXPECT_EQ(queue->text(), "En cola: 2");
    // The chat has no items, so these two rows come from its state alone, the error before the
    // notice.
    EXPECT_EQ(rowIds(), (QStringList{"claudeError", "claudeNotice"}));
}

// Follows one draft through the picker, a drop, a removal and a change of chat. Each step expects
// the list the step before it left, in the order in which the files were added.
TEST_F(ChatPaneTest, AttachmentsPickedDroppedAndRemoved) {
    const QString folder = sandbox_.folder("adjuntos");
    for (const char* name : {"a.txt", "b.json", "c.md"})
        sandbox_.writeFile(folder + "/" + name, "x");
    const QUrl a = QUrl::fromLocalFile(folder + "/a.txt");
    const QUrl b = QUrl::fromLocalFile(folder + "/b.json");
    const QUrl c = QUrl::fromLocalFile(folder + "/c.md");
    QString message;
    ChatPane& pane = makePane(testing::choosingItems({a, b, a}, &message));
    pane.setChat(stubChat("c", repoId_, testing::idleState()));
    testing::showAndSettle(&pane);
    auto* chips = pane.findChild<QWidget*>("claudeAttachments");
    EXPECT_FALSE(shown(chips));

    named("claudeAttach")->click();
    EXPECT_EQ(message, ChatPane::kPickMessage);
    EXPECT_EQ(draft().attachments(), (QList<QUrl>{a, b}));
    named("claudeAttach")->click();
    EXPECT_EQ(draft().attachments(), (QList<QUrl>{a, b})) << "picked twice: unchanged";

    // Dropped: a web address changes nothing; files are added after the others.
    const auto drop = [&](const QList<QUrl>& urls) {
        // The events keep a pointer to this data and not a copy, so it has to live until both have
        // been delivered.
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QCoreApplication::sendEvent(&pane, &enter);
        // sendEvent delivers at once, so the hover state can be read between the enter and the
        // drop. After the drop it would be too late.
        const bool hovering = pane.dropping();
        QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&pane, &dropped);
        return hovering;
    };
    // The web address does raise the hover state; it is the drop that leaves it out of the list.
    // The next line checks that the hover state ends even when nothing was added.
    EXPECT_TRUE(drop({QUrl("https://example.com/x.txt")}));
    EXPECT_FALSE(pane.dropping());
    EXPECT_EQ(draft().attachments(), (QList<QUrl>{a, b}));
    drop({c});
    EXPECT_EQ(draft().attachments(), (QList<QUrl>{a, b, c}));
    // Lets the chips be laid out and shown before their visibility is read.
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown(chips));
    auto* overlay = pane.findChild<QWidget*>("claudeDropOverlay");
    ASSERT_NE(overlay, nullptr);
    // The overlay covers other controls of the pane, so mouse events have to pass through it to
    // what lies beneath.
    EXPECT_TRUE(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));

    // The middle chip's remove button drops exactly that one.
    QAbstractButton* removeB = nullptr;
    // The remove buttons of all chips share one object name. The accessible name carries the file
    // name, so it is what singles out the chip of b.json.
    for (auto* button : pane.findChildren<QAbstractButton*>("claudeAttachmentRemove"))
        if (button->accessibleName() == "Quitar b.json") removeB = button;
    ASSERT_NE(removeB, nullptr);
    removeB->click();
    EXPECT_EQ(draft().attachments(), (QList<QUrl>{a, c}));

    // Another chat keeps the half-written draft and its chips.
    draft().setText("a medias");
    // The draft does not belong to the chat, so a change of chat must leave both text and files
    // alone.
    pane.setChat(stubChat("otro", repoId_, testing::idleState()));
    EXPECT_EQ(field().toPlainText(), "a medias");
    EXPECT_EQ(draft().attachments(), (QList<QUrl>{a, c}));
    // findChildren finds hidden widgets too, so two chips means that the one for b.json is gone
    // and not merely hidden.
    EXPECT_EQ(pane.findChildren<AttachmentChip*>().size(), 2);
}

// Goes from typing to the engine's answer, the list, the completion and the send. The commands are
// real files in a repository of its own, written before it is opened.
TEST_F(ChatPaneTest, SlashCommandSuggestions) {
    if (!testing::AssistantFake::programInstalled())
        GTEST_SKIP() << "scripts/install-deps.sh installs claude";
    const QString root = sandbox_.makeRepository("comandos", {{"a.txt", "uno\n"}});
    // Makes 45 commands, more than the list shows. The numbers are padded to two digits, zz00 to
    // zz44, so that order by name is order by number and the first row is known.
    for (int i = 0; i < 45; ++i)
        write(root + QStringLiteral("/.claude/commands/zz%1.md").arg(i, 2, 10, QChar('0')),
              QStringLiteral("---\ndescription: Orden %1\n---\nx").arg(i).toUtf8());
    write(root + "/.claude/commands/deploy.md", "---\ndescription: Publica\n---\nx");
    const QString repo = open(root).id;
    ChatPane& pane = makePane();
    pane.setChat(stubChat("c", repo, testing::idleState()));
    testing::showAndSettle(&pane);
    QListView* list = composer().commandList();

    draft().setText("/zz");
    ASSERT_TRUE(waitUntil([&] { return composer().suggestions().size() == 45; }));
    // The composer keeps all 45 suggestions, but the list offers the first 30 and grows to 180
    // pixels at most.
    EXPECT_EQ(list->model()->rowCount(), 30);
    EXPECT_LE(list->height(), 180);
    EXPECT_TRUE(shown(list));
    // The spoken text is the command with its slash, a comma and the description from the file's
    // header, here "Orden 0" for i = 0.
    EXPECT_EQ(list->model()->index(0, 0).data(Qt::AccessibleTextRole).toString(), "/zz00, Orden 0");

    // Each letter asks again with the longer draft; a blank after the name asks nothing.
    draft().setText("/dep");
    ASSERT_TRUE(waitUntil([&] { return composer().suggestions().size() == 1; }));
    // The engine sends no argument hints (the hint's place is covered without it).
    EXPECT_EQ(list->model()->index(0, 0).data(Qt::AccessibleTextRole).toString(),
              "/deploy, Publica");
    // Noted before the completion, to show later that completing the name caused no further
    // request.
    const qsizetype asked = sent("claude.commands").size();
    EXPECT_EQ(sent("claude.commands").last().params(),
              (Json{{"repositoryId", repo.toStdString()}, {"draft", "/dep"}}));

    // Return completes the first suggestion and sends nothing; a second Return sends.
    field().setFocus();
    pressReturn();
    EXPECT_EQ(draft().text(), "/deploy ");
    EXPECT_TRUE(composer().suggestions().isEmpty());
    EXPECT_FALSE(shown(list));
    EXPECT_TRUE(allAnswered());
    // "/deploy " ends in a blank, so the name is finished and the count must still be the one
    // noted above.
    EXPECT_EQ(sent("claude.commands").size(), asked) << "the blank stops the asking";
    EXPECT_TRUE(sends().isEmpty());
    pressReturn();
    ASSERT_TRUE(waitUntil([&] { return sends().size() == 1; }));
    // The draft was "/deploy " with its blank; the message goes out trimmed.
    EXPECT_EQ(sends()[0], (Json{{"chatId", "c"}, {"text", "/deploy"}}));
    // The engine has no such chat: the text comes back with the alert.
    ASSERT_TRUE(waitUntil([&] { return model().error().has_value(); }));
    // What comes back is the trimmed text that was sent, so the blank added by the completion is
    // not restored.
    EXPECT_EQ(draft().text(), "/deploy");

    // Choosing a row by a click does the same.
    draft().setText("/dep");
    ASSERT_TRUE(waitUntil([&] { return composer().suggestions().size() == 1; }));
    // visualRect answers in the viewport's coordinates, which is why the click goes to the
    // viewport and not to the list.
    const QRect first = list->visualRect(list->model()->index(0, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, first.center());
    EXPECT_EQ(draft().text(), "/deploy ");
}

TEST_F(ChatPaneTest, AnOlderCommandsAnswerArrivesLastAndIsDropped) {
    if (!testing::AssistantFake::programInstalled())
        GTEST_SKIP() << "scripts/install-deps.sh installs claude";
    const QString root = sandbox_.makeRepository("orden", {{"a.txt", "uno\n"}});
    write(root + "/.claude/commands/deploy.md", "x");
    write(root + "/.claude/commands/dump.md", "x");
    const QString repo = open(root).id;
    // Both answers are first asked for directly through the model, so the composer is compared
    // with what the engine really says.
    const auto expected = runTask(model().claude().commands(repo, "/de"));
    ASSERT_TRUE(expected.ok()) << describe(expected.error()).toStdString();
    const auto older = runTask(model().claude().commands(repo, "/d"));
    ASSERT_TRUE(older.ok());
    // "/d" matches deploy and dump, "/de" only deploy. Were the two answers equal, the last check
    // would pass whichever of them won.
    ASSERT_NE(expected.value(), older.value());

    ChatPane& pane = makePane();
    pane.setChat(stubChat("c", repo, testing::idleState()));
    testing::showAndSettle(&pane);
    // Nothing may be on its way when the hold starts, so that the one answer kept back is the one
    // for "/d".
    ASSERT_TRUE(allAnswered());
    sandbox_.hold("claude.commands");
    draft().setText("/d");
    ASSERT_TRUE(
        waitUntil([&] { return sent("claude.commands").last().params()["draft"] == "/d"; }));
    // Moves the hold to a method that is not called here. The answer for "/d" stays held, while
    // the one for "/de" gets through and overtakes it.
    sandbox_.hold("otro.metodo");
    draft().setText("/de");
    ASSERT_TRUE(waitUntil([&] { return composer().suggestions() == expected.value(); }));
    sandbox_.release();
    EXPECT_TRUE(allAnswered());
    // The late answer has arrived by now; running the pending events gives it every chance to
    // replace the list, which it must not do.
    QCoreApplication::processEvents();
    EXPECT_EQ(composer().suggestions(), expected.value());
}

// The agent menu depends on the chat's repository and on whether the chat has started. The same
// pane is moved through five chats to cover a fresh one, a late answer, and started ones with and
// without an agent.
TEST_F(ChatPaneTest, TheSpecialist) {
    if (!testing::AssistantFake::programInstalled())
        GTEST_SKIP() << "scripts/install-deps.sh installs claude";
    const QString root = sandbox_.makeRepository("agentes", {{"a.txt", "uno\n"}});
    write(root + "/.claude/agents/revisor.md",
          "---\nname: revisor\ndescription: Revisa el código\n---\nx");
    const QString repo = open(root).id;
    // Has no agent file, so a "revisor" seen while this repository's chat is shown can only come
    // from the other one.
    const QString other = open(sandbox_.makeRepository("otro", {{"b.txt", "dos\n"}})).id;
    ChatPane& pane = makePane();
    pane.setChat(stubChat("c", repo, testing::idleState()));
    testing::showAndSettle(&pane);

    // A fresh chat: the menu, Claude first, a project agent marked "(repo)".
    ASSERT_TRUE(waitUntil([&] { return named<MenuPicker>("claudeAgent") != nullptr; }));
    auto* picker = named<MenuPicker>("claudeAgent");
    // Fatal, because first() must not be called on an empty list.
    ASSERT_FALSE(picker->options().isEmpty());
    EXPECT_EQ(picker->options().first().label, "Claude");
    EXPECT_EQ(picker->options().first().value.toString(), "");
    // Searched for by content and not by position, since the menu may offer other agents too. The
    // "(repo)" mark belongs to the label; the value sent to the engine is the bare name.
    bool listed = false;
    for (const PickerOption& option : picker->options())
        if (option.label == "revisor (repo)" && option.value == "revisor" &&
            option.help == "Revisa el código")
            listed = true;
    EXPECT_TRUE(listed);

    // Choosing Claude sends an empty agent.
    picker->setSelection(QString("revisor"));
    // Going back to Claude is a change like any other: it makes a second request whose agent is an
    // empty string, not a missing field.
    picker->setSelection(QString());
    ASSERT_TRUE(waitUntil([&] { return sent("claude.setAgent").size() == 2; }));
    EXPECT_EQ(sent("claude.setAgent").last().params(), (Json{{"chatId", "c"}, {"agent", ""}}));

    // A late answer of the agents for an earlier chat is dropped: the latest load wins.
    ASSERT_TRUE(allAnswered());
    // Earlier steps have already loaded agents, so the next two loads are counted from here.
    const qsizetype loads = sent("claude.agents").size();
    sandbox_.hold("claude.agents");
    pane.setChat(stubChat("c2", repo, testing::idleState()));
    ASSERT_TRUE(waitUntil([&] { return sent("claude.agents").size() == loads + 1; }));
    // As in the commands test, naming another method lets the next load's answer through while the
    // first one stays held.
    sandbox_.hold("otro.metodo");
    pane.setChat(stubChat("c3", other, testing::idleState()));
    ASSERT_TRUE(waitUntil([&] { return sent("claude.agents").size() == loads + 2; }));
    sandbox_.release();
    EXPECT_TRUE(allAnswered());
    QCoreApplication::processEvents();
    // The held answer listed "revisor" for c2. Had it been taken on arrival, the agent would now
    // show in a chat of a repository that lacks it.
    for (const ClaudeAgent& agent : pane.agents()) EXPECT_NE(agent.name, "revisor");
    EXPECT_EQ(named<MenuPicker>("claudeAgent"), nullptr);

    // A started chat shows only its agent's label, or nothing.
    pane.setChat(stubChat("c4", repo, idleWith({{"sessionId", "s"}, {"agent", "revisor"}})));
    // The session id is what marks the chat as started, so the choice is fixed and a plain label
    // takes the menu's place.
    ASSERT_TRUE(waitUntil([&] { return pane.findChild<QWidget*>("claudeAgentLabel") != nullptr; }));
    EXPECT_EQ(pane.findChild<QWidget*>("claudeAgentLabel")->accessibleName(), "revisor");
    pane.setChat(stubChat("c5", repo, idleWith({{"sessionId", "s"}})));
    // An absence cannot be waited for, so all answers and events are let through before checking
    // that neither widget appeared.
    ASSERT_TRUE(allAnswered());
    QCoreApplication::processEvents();
    EXPECT_EQ(named<MenuPicker>("claudeAgent"), nullptr);
    EXPECT_EQ(pane.findChild<QWidget*>("claudeAgentLabel"), nullptr);
}

// Requests that outlive the pane still show their error, and a failed send still gives its
// text back to the window's draft.
TEST_F(ChatPaneTest, RequestsThatOutliveThePaneStillShowTheirError) {
    ChatPane& pane = makePane();
    pane.setChat(stubChat("c", repoId_, idleWith({{"sessionId", "s"}})));
    testing::showAndSettle(&pane);
    sandbox_.hold("claude.compact");
    pane.compact();
    ASSERT_TRUE(waitUntil([&] { return sent("claude.compact").size() == 1; }));
    // Destroys the pane while its request is unanswered. The pane reference is dangling from here
    // on and is not used again; only then is the answer released.
    pane_.reset();
    sandbox_.release();
    ASSERT_TRUE(waitUntil([&] { return model().error().has_value(); }));
    EXPECT_EQ(errorText(), "Ese chat ya no está abierto. Vuelve a abrirlo.");

    // The alert of the first half has to go, or the wait for an error further down would end at
    // once on the old one.
    model().setError(std::nullopt);
    ChatPane& again = makePane();
    again.setChat(stubChat("c", repoId_, testing::idleState()));
    sandbox_.hold("claude.send");
    draft().setText("hola");
    again.send();
    ASSERT_TRUE(waitUntil([&] { return sends().size() == 1; }));
    pane_.reset();
    sandbox_.release();
    ASSERT_TRUE(waitUntil([&] { return model().error().has_value(); }));
    // The draft outlives the pane that sent it, so the text has somewhere to return to.
    EXPECT_EQ(draft().text(), "hola");
}

// Sets the text size shared by the whole program for as long as the object lives. The destructor
// also runs when a failed ASSERT leaves the test early, so later tests do not inherit the size.
class SharedFactor {
  public:
    explicit SharedFactor(double factor) { TextScale::shared().setFactor(factor); }
    // Goes back to 1.0 and not to the value found at the start, so these objects are not meant to
    // be nested.
    ~SharedFactor() { TextScale::shared().setFactor(1.0); }
};

// Run on a virtual X server: the screenshots are grabbed from its screen.
class ChatPaneScreenshots : public ChatPaneTest {};

// The pane with a conversation, the suggestion list open and two chips; then narrow at the
// largest text size, where the bottom bar takes a second row and cuts nothing.
TEST_F(ChatPaneScreenshots, ConversationSuggestionsAndChips) {
    if (!testing::AssistantFake::programInstalled())
        GTEST_SKIP() << "scripts/install-deps.sh installs claude";
    const QString root = sandbox_.makeRepository("capturas", {{"a.txt", "uno\n"}});
    write(root + "/.claude/commands/deploy.md", "---\ndescription: Publica la web\n---\nx");
    write(root + "/.claude/commands/debug.md", "---\ndescription: Busca el fallo\n---\nx");
    const QString repo = open(root).id;
    const QList<ChatItem> items = {
        testing::chatItem(
            R"j({"id":"1","at":"","kind":"user","text":"Añade una nota al proyecto"})j"),
        testing::chatItem(R"j({"id":"2","at":"","kind":"assistant",
                     "text":"Voy a **escribir** la nota en `nota.txt`."})j"),
        testing::chatItem(R"j({"id":"3","at":"","kind":"tool","name":"Write",
                     "summary":"/r/nota.txt","edit":{"path":"/r/nota.txt","added":1,"removed":0,
                     "lines":[{"kind":"added","text":"hola"}]}})j"),
    };
    // A running chat with a session and a half-written answer puts the stop button and the gauge
    // into the picture too. Here the tokens agree with the fraction: 114,000 of 200,000 is 0.57.
    Json state = testing::workingState("responding");
    state["streamingText"] = "Ya está escrita. Ahora **reviso** el resto…";
    state["sessionId"] = "s";
    state["contextFraction"] = 0.57;
    state["contextTokens"] = 114000;
    state["contextWindow"] = 200000;
    const QString folder = sandbox_.folder("adjuntos");
    write(folder + "/notas.md", "x");
    write(folder + "/datos.json", "x");

    for (const bool large : {false, true}) {
        // Set before the pane is made, so the pane is built and laid out at this size from the
        // start.
        SharedFactor scale(large ? 1.5 : 1.0);
        ChatPane& pane = makePane(testing::noServices(), large ? 460 : 780, large ? 760 : 700);
        pane.setPalette(lightPalette());
        draft().add({QUrl::fromLocalFile(folder + "/notas.md"),
                     QUrl::fromLocalFile(folder + "/datos.json")});
        pane.setChat(stubChat(large ? "g" : "p", repo, state, items));
        testing::showAndSettle(&pane);
        draft().setText("/de");
        // "/de" matches both deploy and debug, so two suggestions mean the answer for this text is
        // in.
        ASSERT_TRUE(waitUntil([&] { return composer().suggestions().size() == 2; }));
        // The picture is read from the screen and not drawn from the widget, so the list needs a
        // moment to be painted there.
        QTest::qWait(50);
        pane.transcript()->setReduceMotion(true);

        // Every control of the bar whole, inside the pane.
        EXPECT_EQ(composer().barWrapped(), large);
        for (const char* name : {"claudeAttach", "claudePermissionMode", "claudeCompact",
                                 "claudeEffort", "claudeModel", "claudeStop", "claudeSend"}) {
            auto* control = pane.findChild<QWidget*>(name);
            ASSERT_NE(control, nullptr) << name;
            // A control hidden in this state takes no room in the bar, so its geometry says
            // nothing.
            if (!shown(control)) continue;
            // A control's position is relative to its own parent, so it is mapped to the pane
            // before the two rectangles are compared.
            const QRect inPane(control->mapTo(&pane, QPoint(0, 0)), control->size());
            EXPECT_TRUE(pane.rect().contains(inPane)) << name << " at " << large;
            // Lying inside the pane is not enough: a squeezed control would pass that check with
            // its text cut.
            EXPECT_GE(control->width(), control->sizeHint().width()) << name << " at " << large;
        }
        saveFromScreen(large ? "chat-pane-large" : "chat-pane");
        // The draft outlasts the pane, so it is taken out here and the second pass fills it anew.
        draft_->take();
    }
}

}  // namespace
}  // namespace lumvane::app

#endif
