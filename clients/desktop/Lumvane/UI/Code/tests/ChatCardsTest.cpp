// The permission and question cards in the chat pane, over the real engine, with chats filed
// by hand in exact states. The engine does not hold these chats, so it refuses every answer:
// the cases read what was sent and how the card takes a refusal.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>

#include "Lumvane/UI/Code/CardsArea.h"
#include "Lumvane/UI/Code/ChatCards.h"
#include "Lumvane/UI/Code/SubagentsStrip.h"
#include "Lumvane/UI/Look/TextScale.h"
#include "PaneFixture.h"

#ifndef LUMVANE_HAS_ENGINE

// Leaves a skipped test in the report of a build where the cases below are compiled out, instead
// of no sign of them.
TEST(ChatCards, NeedTheEngineProgram) {
    GTEST_SKIP() << "this build has no lumvane-agent";
}

#else

namespace lumvane::app {
namespace {

using testing::waitUntil;

// A plain request to write nota.txt. The keys in `extra` are added or replace the defaults:
// {"gitWrite", true} adds a mark, {"toolName", "Bash"} changes the tool.
Json permission(const char* requestId, const Json& extra = Json::object()) {
    Json p = {{"requestId", requestId},
              {"toolName", "Write"},
              {"summary", "nota.txt"},
              {"inputJson", "{}"}};
    for (auto it = extra.begin(); it != extra.end(); ++it) p[it.key()] = it.value();
    return p;
}

// The empty description stands for an option without one, for which the card makes no label.
Json option(const char* label, const char* description = "") {
    return {{"label", label}, {"description", description}};
}

// One question of a set; `multi` decides between check boxes and radio buttons, and an empty
// header shows none.
Json item(const char* question, bool multi, Json options, const char* header = "") {
    return {{"question", question},
            {"header", header},
            {"multiSelect", multi},
            {"options", std::move(options)}};
}

// A working chat with one field set, such as "permission", "question" or "subagents". Fields set
// by an earlier state are not carried over, so going from one to another also takes the former
// card away.
Json waiting(const char* field, const Json& value) {
    Json state = testing::workingState();
    state[field] = value;
    return state;
}

// Puts a pane over a stub chat whose state is written as JSON, then changes that state with
// setState or answers through the card. The engine is real but does not know the chat, so a case
// can count on a refusal and check that the card is ready to answer again. The chat keeps the id
// "c", which the expected requests name.
class ChatCardsTest : public PaneTest {
  protected:
    void SetUp() override {
        startModel();
        repoId_ = open(sandbox_.makeRepository("proyecto", {{"a.txt", "uno\n"}})).id;
    }

    ClaudeChat* show(const Json& state) {
        // Each call builds a new pane and chat, so choices and disabled buttons of an earlier case
        // do not reach the next one.
        ChatPane& pane = makePane();
        chat_ = stubChat("c", repoId_, state);
        pane.setChat(chat_);
        testing::showAndSettle(&pane);
        return chat_;
    }
    void setState(const Json& state) {
        // Each state goes in with a higher number than the last; seq_ starts at 1, so the first
        // one carries 2. The pending events run before the case looks at the pane.
        chat_->reset({"c", "", ++seq_, testing::decoded<ChatState>(state), {}});
        QCoreApplication::processEvents();
    }

    // The texts of the permission card's buttons, in reading order: by row, then along it.
    QStringList permissionButtons() const {
        QStringList texts;
        QWidget* card = pane_->permissionCard();
        QList<QPushButton*> buttons = card->findChildren<QPushButton*>();
        std::sort(buttons.begin(), buttons.end(), [card](auto* a, auto* b) {
            const QRect ar(a->mapTo(card, QPoint(0, 0)), a->size());
            const QRect br(b->mapTo(card, QPoint(0, 0)), b->size());
            // Buttons whose heights overlap are on one row, even when a taller one starts higher:
            // spans 0–39 and 8–31 share a row and are ordered by x, while one that starts at 46
            // comes after both.
            const bool sameRow = ar.top() <= br.bottom() && br.top() <= ar.bottom();
            return sameRow ? ar.x() < br.x() : ar.y() < br.y();
        });
        // A card may keep a button hidden; only those that would show with the pane are listed.
        for (QPushButton* b : buttons)
            if (b->isVisibleTo(pane_.get())) texts << b->text();
        return texts;
    }
    QAbstractButton* optionButton(const QString& label) const {
        // Push buttons are left out, so that a choice is never confused with "Responder" or
        // "Omitir". The label must be given as the button holds it, with "&" doubled.
        for (auto* b : pane_->questionCard()->findChildren<QAbstractButton*>())
            if (b->text() == label && !qobject_cast<QPushButton*>(b)) return b;
        return nullptr;
    }
    void click(const QString& name) {
        QAbstractButton* button = named(name);
        // Stops only this helper, before the null button is used; the case that called it goes on
        // with the failure recorded.
        ASSERT_NE(button, nullptr) << name.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }
    void clickOption(const QString& label) {
        QAbstractButton* button = optionButton(label);
        ASSERT_NE(button, nullptr) << label.toStdString();
        // Six pixels from the left edge is on the indicator; the centre of a wide choice may be
        // outside the part that takes clicks.
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
    }
    // The parameters of the recorded requests of one method, in the order they were sent.
    QList<Json> params(const QString& method) const {
        QList<Json> all;
        for (const auto& request : sent(method)) all << request.params();
        return all;
    }

    QString repoId_;
    ClaudeChat* chat_ = nullptr;
    qint64 seq_ = 1;
};

// Whether "always" is offered depends on two things: the request must carry its text and must not
// be a Git write. The table tries the combinations, with `gitWrite` false counting the same as not
// given.
TEST_F(ChatCardsTest, PermissionCardLayouts) {
    const QString always = "Permitir Write siempre en este chat";
    const struct {
        const char* name;
        Json extra;
        QStringList buttons;
        bool warning;
    } cases[] = {
        {"always offered, no git write",
         {{"allowAlways", always.toStdString()}},
         {"Rechazar", always, "Permitir"},
         false},
        {"always offered, git write",
         {{"allowAlways", always.toStdString()}, {"gitWrite", true}},
         {"Rechazar", "Permitir"},
         true},
        {"git write false", {{"gitWrite", false}}, {"Rechazar", "Permitir"}, false},
        {"no always, no git write", Json::object(), {"Rechazar", "Permitir"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        show(waiting("permission", permission("p1", c.extra)));
        ASSERT_NE(pane_->permissionCard(), nullptr);
        auto* title = pane_->permissionCard()->findChild<QLabel*>("claudePermissionTitle");
        EXPECT_EQ(title->text(), "Claude quiere usar Write");
        EXPECT_EQ(permissionButtons(), c.buttons);
        QWidget* warning = named<QWidget>("claudeGitWarning");
        // Checked in every row, so a warning that shows without a Git write fails as well.
        EXPECT_EQ(shown(warning), c.warning);
        if (c.warning) {
            EXPECT_EQ(warning->findChild<QLabel*>()->text(), PermissionCard::kGitWarning);
        }
    }

    // A protected place: marked like a Git write, with its own sentence and no "always".
    show(waiting("permission", permission("p3", {{"allowAlways", always.toStdString()},
                                                 {"gitWrite", true},
                                                 {"protectedPlace", true}})));
    // The request carries both marks and the text for "always": the protected place wins over the
    // Git warning, and the button is still left out.
    EXPECT_EQ(permissionButtons(), (QStringList{"Rechazar", "Permitir"}));
    EXPECT_FALSE(shown(named<QWidget>("claudeGitWarning")));
    QWidget* protectedWarning = named<QWidget>("claudeProtectedWarning");
    ASSERT_TRUE(shown(protectedWarning));
    EXPECT_EQ(protectedWarning->findChild<QLabel*>()->text(), PermissionCard::kProtectedWarning);

    // Ten lines of summary show six, selectable.
    show(waiting("permission", permission("p2", {{"summary", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10"}})));
    auto* summary = pane_->permissionCard()->findChild<QLabel*>("claudePermissionSummary");
    // The ellipsis closes the sixth line and does not take a seventh.
    EXPECT_EQ(summary->text(), "1\n2\n3\n4\n5\n6…");
    EXPECT_TRUE(summary->textInteractionFlags() & Qt::TextSelectableByMouse);

    // No permission, no card.
    setState(testing::workingState());
    // The same pane goes from a card to none when the state drops its request.
    EXPECT_EQ(pane_->permissionCard(), nullptr);
}

// A card or strip that comes while the pane is on screen is shown and laid out in the same
// change, before the event loop runs again: a click or an accessibility client that follows
// at once finds every control in place.
TEST_F(ChatCardsTest, CardsAndTheStripComeWholeAtOnce) {
    // The one subagent is enough to make the strip appear, with a button for its entry.
    const Json subagent = {
        {"id", "s1"},         {"kind", "general-purpose"}, {"description", "Revisa algo"},
        {"state", "running"}, {"prompt", "Lee a.txt"},     {"toolUses", 1},
        {"tokens", 1000},     {"durationMs", 1000},        {"steps", Json::array()}};
    const Json question = {
        {"requestId", "q1"},
        {"questions", Json::array({item("¿Qué letras quieres?", true,
                                        Json::array({option("A", "La primera"), option("B")}))})}};
    // The rows run one after another in the same pane, so their order matters: the second changes
    // the request inside a card already there, and the third and fourth replace what the row
    // before them showed.
    const struct {
        const char* name;
        const char* field;
        Json value;
    } cases[] = {
        {"a permission", "permission", permission("p1", {{"allowAlways", "Permitir siempre"}})},
        {"another request in the same card", "permission", permission("p2", {{"gitWrite", true}})},
        {"a question", "question", question},
        {"the strip", "subagents", Json::array({subagent})},
    };
    // The pane is on screen before any card exists, which is the situation under test; a card
    // present from the start would be laid out when the pane is first shown.
    show(testing::workingState());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No event loop between the change and the look.
        chat_->reset({"c", "", ++seq_, testing::decoded<ChatState>(waiting(c.field, c.value)), {}});
        // Each state sets a single field, so one of the three holders is expected; the checks
        // below are the same for all of them.
        QWidget* holder = pane_->permissionCard();
        if (!holder) holder = pane_->questionCard();
        if (!holder) holder = pane_->subagentsStrip();
        ASSERT_NE(holder, nullptr);
        EXPECT_TRUE(holder->isVisible());
        EXPECT_EQ(holder->width(), pane_->width() - 2) << "the pane's border on each side";
        const QList<QAbstractButton*> buttons = holder->findChildren<QAbstractButton*>();
        // Keeps the loop below from passing without having looked at a single control.
        ASSERT_GE(buttons.size(), 1);
        for (QAbstractButton* b : buttons) {
            SCOPED_TRACE(b->text().toStdString() + " " + b->objectName().toStdString());
            EXPECT_TRUE(b->isVisible());
            // The button's corner is mapped to the holder first, as it may lie several widgets
            // deep and its own geometry is relative to its parent.
            EXPECT_TRUE(holder->rect().contains(QRect(b->mapTo(holder, QPoint(0, 0)), b->size())));
            EXPECT_GE(b->width(), b->minimumSizeHint().width());
            // Only buttons with the same parent are compared, because geometry() of two different
            // parents does not share an origin.
            for (QAbstractButton* other : buttons)
                if (other != b && other->parentWidget() == b->parentWidget()) {
                    EXPECT_FALSE(b->geometry().intersects(other->geometry()));
                }
        }
    }
}

// Follows an answer through its whole life: it is sent with the id and the choice, refused by the
// engine, and the card takes another. It then holds an answer back to see the buttons wait, and at
// last changes the request under the card.
TEST_F(ChatCardsTest, EachButtonSendsItsChoiceForTheRequestShown) {
    show(waiting("permission",
                 permission("p1", {{"allowAlways", "Permitir Write siempre en este chat"}})));
    const struct {
        const char* button;
        const char* choice;
    } cases[] = {
        {"claudeDeny", "deny"}, {"claudeAllowAlways", "allowAlways"}, {"claudeAllow", "allow"}};
    // The number of answers sent so far, which is also the index of the next one; it ends the loop
    // at 3.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        click(c.button);
        // The request is sent after the click returns, so the case waits for it to be recorded
        // before reading it.
        ASSERT_TRUE(waitUntil([&] { return params("claude.permission").size() == n + 1; }));
        EXPECT_EQ(params("claude.permission")[n++],
                  (Json{{"chatId", "c"}, {"requestId", "p1"}, {"choice", c.choice}}));
        // The engine refuses: the error shows, the card stays and answers again.
        ASSERT_TRUE(allAnswered());
        // The buttons are disabled while an answer is on its way. The next click has to wait for
        // them, or it would do nothing.
        ASSERT_TRUE(waitUntil([&] { return named(c.button)->isEnabled(); }));
        EXPECT_FALSE(errorKind().isEmpty());
        EXPECT_NE(pane_->permissionCard(), nullptr);
    }

    // A double click sends one answer: the buttons wait for it.
    sandbox_.hold("claude.permission");
    click("claudeAllow");
    click("claudeAllow");
    // The answer is held, so it cannot come back and enable the buttons before this look.
    // "Rechazar" is off too: a second, different answer is not possible either.
    EXPECT_FALSE(named("claudeAllow")->isEnabled());
    EXPECT_FALSE(named("claudeDeny")->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return params("claude.permission").size() == n + 1; }));
    sandbox_.release();
    ASSERT_TRUE(allAnswered());
    // Counted once everything has been answered, when a second request would have been recorded: 3
    // from the loop and this one make 4.
    EXPECT_EQ(params("claude.permission").size(), n + 1);
    ASSERT_TRUE(waitUntil([&] { return named("claudeAllow")->isEnabled(); }));

    // Request A turns into request B: B's texts, and B's id sent.
    Json b = permission("p2", {{"toolName", "Bash"}, {"summary", "touch x"}});
    // The state changes under the same pane. This request carries no text for "always", so the
    // button that p1 had must be gone.
    setState(waiting("permission", b));
    EXPECT_EQ(pane_->permissionCard()->findChild<QLabel*>("claudePermissionTitle")->text(),
              "Claude quiere usar Bash");
    EXPECT_EQ(pane_->permissionCard()->findChild<QLabel*>("claudePermissionSummary")->text(),
              "touch x");
    EXPECT_EQ(permissionButtons(), (QStringList{"Rechazar", "Permitir"}));
    click("claudeAllow");
    // n is still 3: the held answer was the fourth and this is the fifth.
    ASSERT_TRUE(waitUntil([&] { return params("claude.permission").size() == n + 2; }));
    EXPECT_EQ(params("claude.permission").last()["requestId"], "p2");
}

// One question takes several labels and the other a single one. The case goes through choosing,
// taking back, sending, being refused and skipping, and ends with a new request in the same pane.
TEST_F(ChatCardsTest, QuestionChoicesAndAnswers) {
    Json two = {
        {"requestId", "q1"},
        {"questions",
         Json::array(
             {item("¿Letras?", true,
                   Json::array({option("A", "La primera"), option("B"), option("C")}), "Letras"),
              item("¿Color?", false, Json::array({option("Rojo"), option("Azul")}))})}};
    show(waiting("question", two));
    QuestionCard* card = pane_->questionCard();
    ASSERT_NE(card, nullptr);
    // The kind of control follows `multiSelect`, and tells the user whether one or several may be
    // chosen.
    EXPECT_TRUE(qobject_cast<QCheckBox*>(optionButton("A")));
    EXPECT_TRUE(qobject_cast<QRadioButton*>(optionButton("Rojo")));
    // Header only where given; a description only where given.
    QStringList labels;
    for (auto* l : card->findChildren<QLabel*>()) labels << l->text();
    EXPECT_TRUE(labels.contains("Letras"));
    EXPECT_TRUE(labels.contains("La primera"));
    // The two questions, one header and one description; an empty header or description would
    // raise the count.
    EXPECT_EQ(labels.size(), 4) << labels.join("|").toStdString();

    // Multiple choice: C then A; A again leaves C; nothing chosen disables "Responder".
    clickOption("C");
    clickOption("A");
    EXPECT_EQ(card->chosen()["¿Letras?"], (QSet<QString>{"A", "C"}));
    EXPECT_TRUE(optionButton("A")->isChecked());
    EXPECT_FALSE(named("claudeReply")->isEnabled()) << "the second question has no answer";
    clickOption("A");
    // The second click on A takes it back and leaves C as it was.
    EXPECT_EQ(card->chosen()["¿Letras?"], QSet<QString>{"C"});
    clickOption("C");
    EXPECT_TRUE(card->chosen()["¿Letras?"].isEmpty());
    // Single choice: B then A leaves A; A again keeps it.
    clickOption("Azul");
    clickOption("Rojo");
    // Unlike a check box, a chosen radio button stays chosen when it is clicked again.
    clickOption("Rojo");
    EXPECT_EQ(card->chosen()["¿Color?"], QSet<QString>{"Rojo"});
    EXPECT_TRUE(optionButton("Rojo")->isChecked());
    EXPECT_FALSE(optionButton("Azul")->isChecked());
    // The second question is answered now, but the first was left empty above: every question
    // needs a choice.
    EXPECT_FALSE(named("claudeReply")->isEnabled());
    // C goes first on purpose, so that "A, C" below shows the labels sorted and not in click
    // order.
    clickOption("C");
    clickOption("A");
    ASSERT_TRUE(named("claudeReply")->isEnabled());
    click("claudeReply");
    ASSERT_TRUE(waitUntil([&] { return params("claude.answer").size() == 1; }));
    // The answers are keyed by the question's text, and several labels go as one string joined
    // with a comma and a space.
    EXPECT_EQ(params("claude.answer")[0],
              (Json{{"chatId", "c"},
                    {"requestId", "q1"},
                    {"answers", {{"¿Letras?", "A, C"}, {"¿Color?", "Rojo"}}}}));
    // Refused: the error shows and the card keeps its choices.
    ASSERT_TRUE(allAnswered());
    // The button comes back only once the refusal has been taken in, so the error and the choices
    // are read after this.
    ASSERT_TRUE(waitUntil([&] { return named("claudeReply")->isEnabled(); }));
    EXPECT_FALSE(errorKind().isEmpty());
    EXPECT_EQ(card->chosen()["¿Letras?"], (QSet<QString>{"A", "C"}));
    EXPECT_TRUE(optionButton("C")->isChecked());

    // "Omitir" sends an empty map whatever was chosen.
    click("claudeSkip");
    ASSERT_TRUE(waitUntil([&] { return params("claude.answer").size() == 2; }));
    // The card still holds A, C and Rojo at this point, so an empty map shows that skipping
    // ignores them.
    EXPECT_EQ(params("claude.answer")[1]["answers"], Json::object());

    // Another question set starts with nothing chosen.
    ASSERT_TRUE(allAnswered());
    // The questions stay word for word the same; the new id alone must clear the choices.
    two["requestId"] = "q2";
    setState(waiting("question", two));
    EXPECT_TRUE(pane_->questionCard()->chosen().isEmpty());
    EXPECT_FALSE(optionButton("A")->isChecked());

    setState(testing::workingState());
    EXPECT_EQ(pane_->questionCard(), nullptr);
}

// The name a screen reader is given, or an empty string when the widget has no accessible
// interface.
QString accessibleName(QWidget* widget) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(widget);
    return a ? a->text(QAccessible::Name) : QString();
}

// Run on a virtual X server: the screenshots are grabbed from its screen.
class ChatCardsScreenshots : public ChatCardsTest {};

// A pane with the Git warning card, a two-question card and an open strip: the names its
// controls carry, and the whole of it shown at two text sizes.
TEST_F(ChatCardsScreenshots, NamesAndLayoutOfAFullPane) {
    // Everything at once: a Git write that also carries a text for "always", two questions with
    // headers and descriptions, and two subagents, one running and one done.
    Json state = waiting("permission", permission("p1", {{"toolName", "Bash"},
                                                         {"summary", "git -C . push"},
                                                         {"allowAlways", "Permitir siempre"},
                                                         {"gitWrite", true}}));
    state["question"] = {
        {"requestId", "q1"},
        {"questions",
         Json::array(
             {item("¿Qué letras quieres?", true,
                   Json::array({option("A", "La primera"), option("B"), option("C")}), "Letras"),
              item("¿Qué color prefieres?", false,
                   Json::array({option("Rojo", "Cálido"), option("Azul", "Frío")}))})}};
    Json running = {
        {"id", "s1"},         {"kind", "general-purpose"}, {"description", "Revisa algo"},
        {"state", "running"}, {"prompt", "Lee a.txt"},     {"toolUses", 2},
        {"tokens", 12345},    {"durationMs", 45600},       {"steps", Json::array()}};
    // A copy that differs only in id, state and kind, so the two entries must be told apart by
    // their names.
    Json done = running;
    done["id"] = "s2";
    done["state"] = "done";
    done["kind"] = "Explore";
    state["subagents"] = Json::array({running, done});

    // Larger text needs more height, so the second pane is taller: the case is about a pane with
    // room for everything, not about scrolling.
    const struct {
        double factor;
        int height;
        const char* name;
    } sizes[] = {{1.0, 1000, "chat-cards"}, {1.5, 1180, "chat-cards-1.5"}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(size.name);
        // The scale is shared by the whole program, so it is set before the pane is built and put
        // back at the end for the cases that follow.
        TextScale::shared().setFactor(size.factor);
        ChatPane& pane = makePane(testing::noServices(), 640, size.height);
        // A chat of its own for each size, with the name in its id, so that the second does not
        // reuse the first.
        pane.setChat(stubChat(QString("c") + size.name, repoId_, state));
        testing::showAndSettle(&pane);

        const struct {
            const char* objectName;
            const char* name;
        } names[] = {{"claudeDeny", "Rechazar"},
                     {"claudeAllow", "Permitir"},
                     {"claudeSkip", "Omitir"},
                     {"claudeReply", "Responder"}};
        for (const auto& n : names) EXPECT_EQ(accessibleName(named(n.objectName)), n.name);
        // The request has the text for "always", but it is a Git write, so the button must not
        // exist.
        EXPECT_EQ(named("claudeAllowAlways"), nullptr);
        for (const char* label : {"A", "B", "C", "Rojo", "Azul"}) {
            QAbstractButton* button = nullptr;
            for (auto* b : pane.questionCard()->findChildren<QAbstractButton*>())
                if (b->text() == label) button = b;
            ASSERT_NE(button, nullptr) << label;
            EXPECT_EQ(accessibleName(button), label);
            // The role has to match the control, so that assistive programs announce a check box
            // or a radio button correctly.
            EXPECT_EQ(QAccessible::queryAccessibleInterface(button)->role(),
                      qobject_cast<QCheckBox*>(button) ? QAccessible::CheckBox
                                                       : QAccessible::RadioButton);
        }
        QStringList entries;
        for (auto* e : pane.subagentsStrip()->findChildren<QPushButton*>("claudeSubagent"))
            entries << accessibleName(e);
        // The figures are shortened as formatTokens and formatDuration do it: 12345 tokens read
        // "12k", and 45600 ms read "45 s" with the part of a second dropped.
        EXPECT_EQ(entries,
                  (QStringList{"Trabajando, general-purpose, Revisa algo, 2 herramienta(s) · 12k "
                               "tokens · 45 s",
                               "Terminado, Explore, Revisa algo, 2 herramienta(s) · 12k tokens · "
                               "45 s"}));

        // Nothing cut: every text and control of the cards and the strip has its height and
        // lies inside its box, which lies inside the pane.
        for (QWidget* box : std::initializer_list<QWidget*>{
                 pane.permissionCard(), pane.questionCard(), pane.subagentsStrip()}) {
            EXPECT_TRUE(pane.rect().contains(QRect(box->mapTo(&pane, QPoint(0, 0)), box->size())));
            // The box without its margins: 12 pixels at the sides and 8 at the top. The bottom
            // edge is the box's own.
            const QRect inner = box->rect().adjusted(12, 8, -12, 0);
            for (QWidget* w : box->findChildren<QWidget*>()) {
                if (!w->isVisibleTo(&pane) ||
                    !(qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w)))
                    continue;
                // A wrapping text needs the height that goes with the width it really got; its
                // minimum hint would not tell whether a line is cut. Other controls are held to
                // their minimum.
                const int need = w->hasHeightForWidth() ? w->heightForWidth(w->width())
                                                        : w->minimumSizeHint().height();
                EXPECT_GE(w->height(), need) << w->metaObject()->className();
                const QRect inBox(w->mapTo(box, QPoint(0, 0)), w->size());
                EXPECT_TRUE(inner.contains(inBox))
                    << w->metaObject()->className() << " " << w->objectName().toStdString();
            }
        }
        // Taken after the checks, while this size's pane is still on the screen; the next turn
        // builds another.
        saveFromScreen(size.name);
    }
    TextScale::shared().setFactor(1.0);
}

// A card taller than the room a short pane has (a small window at the largest text, a file
// outside the repository named in full) keeps its whole height and scrolls in the cards' area;
// the transcript keeps some room, and Tab brings each button into view.
TEST_F(ChatCardsTest, ACardTallerThanAShortPaneScrollsWhole) {
    // The largest text makes the card as tall as it gets; the shared scale is put back at the end.
    TextScale::shared().setFactor(1.5);
    // Beside the repository and not in it: absolutePath() of the repository's path is the folder
    // that holds it.
    const QString outside = QFileInfo(model().repo()->path).absolutePath() +
                            "/una-carpeta-con-un-nombre-bastante-largo/y-otra-carpeta-mas/"
                            "nota-fuera-del-repositorio.txt";
    ChatPane& pane = makePane(testing::noServices(), 420, 460);
    chat_ = stubChat(
        "c", repoId_,
        waiting("permission",
                permission("p1", {{"toolName", "Edit"},
                                  {"summary", "nota-fuera-del-repositorio.txt"},
                                  {"inputJson", Json{{"file_path", outside.toStdString()}}.dump()},
                                  {"allowAlways", "Permitir Edit siempre en este chat"}})));
    pane.setChat(chat_);
    testing::showAndSettle(&pane);
    PermissionCard* card = pane.permissionCard();
    ASSERT_NE(card, nullptr);
    // The full path comes from `file_path` in the input and not from the summary. Its warning is
    // what makes the card tall, so the case needs it shown.
    ASSERT_TRUE(shown(named<QWidget>("claudeOutsideWarning")));

    // Whole: every text and button has its height and lies inside the card.
    const QRect inner = card->rect().adjusted(12, 8, -12, 0);
    for (QWidget* w : card->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(&pane) ||
            !(qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w)))
            continue;
        SCOPED_TRACE(w->metaObject()->className() + (" " + w->objectName().toStdString()));
        // As tall as the text needs at its present width: a card squeezed to fit the pane would
        // fail here instead of scrolling.
        const int need =
            w->hasHeightForWidth() ? w->heightForWidth(w->width()) : w->minimumSizeHint().height();
        EXPECT_GE(w->height(), need);
        EXPECT_TRUE(inner.contains(QRect(w->mapTo(card, QPoint(0, 0)), w->size())));
    }
    // The area scrolls what does not fit, and the transcript keeps some room.
    CardsArea* area = pane.cardsArea();
    // A maximum above zero means the content is taller than the area.
    EXPECT_GT(area->verticalScrollBar()->maximum(), 0);
    EXPECT_LE(area->height() + pane.composer()->height(), pane.height());
    EXPECT_GT(pane.transcript()->height(), 0);

    // Tab from the first button to the last scrolls each into view.
    QAbstractButton* deny = named("claudeDeny");
    QAbstractButton* allow = named("claudeAllow");
    deny->setFocus(Qt::TabFocusReason);
    // Tab goes to whichever widget has the focus, as from a keyboard. The limit of four presses
    // ends the loop if the focus never reaches "Permitir".
    for (int i = 0; i < 4 && !allow->hasFocus(); ++i) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    ASSERT_TRUE(allow->hasFocus());
    // Measured against the viewport and not the card: a button scrolled out of sight is still
    // inside the card.
    const QRect seen(allow->mapTo(area->viewport(), QPoint(0, 0)), allow->size());
    EXPECT_TRUE(area->viewport()->rect().contains(seen));
    TextScale::shared().setFactor(1.0);
}

// What the assistant wrote shows as written: no markup, no shortcut marks.
TEST_F(ChatCardsTest, TextsArePlain) {
    Json state = waiting("permission", permission("p1", {{"summary", "<b>nota</b>.txt"},
                                                         {"allowAlways", "Permitir & <i>ya</i>"}}));
    state["question"] = {
        {"requestId", "q1"},
        {"questions",
         Json::array({item("<b>¿Sí?</b>", false, Json::array({option("Sí & no", "<i>d</i>")}),
                           "<u>H</u>")})}};
    // Both cards are on screen together, so the loop at the end looks at the labels of each.
    show(state);
    QAbstractButton* always = named("claudeAllowAlways");
    EXPECT_EQ(accessibleName(always), "Permitir & <i>ya</i>");
    // A button takes a single "&" as a shortcut mark, so it is doubled in the text and shows as
    // one; the accessible name above keeps the original.
    EXPECT_EQ(always->text(), "Permitir && <i>ya</i>");
    // Looked up with the doubled "&", since optionButton compares the text the button holds.
    QAbstractButton* option = optionButton("Sí && no");
    ASSERT_NE(option, nullptr);
    EXPECT_EQ(accessibleName(option), "Sí & no");
    for (QWidget* card :
         std::initializer_list<QWidget*>{pane_->permissionCard(), pane_->questionCard()})
        for (auto* label : card->findChildren<QLabel*>())
            if (!label->text().isEmpty() && label->pixmap().isNull()) {
                // Plain text must be set on each label: by default a QLabel guesses, and would
                // show "<b>" as bold. Empty labels and those with a picture are left out above.
                EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
            }
}

// Calls answersMap directly, so it needs no pane or engine. A plain comparison of UTF-16 strings
// would fail the last two rows: the decomposed é starts with "e" and would come before "f", and
// U+1D49C starts with the surrogate D835, below FF5A, and would come before the wide z.
TEST(QuestionAnswers, LabelsSortByCodePointAfterComposition) {
    // An "e" followed by a combining accent. It sorts as U+00E9, after "f", but the answer must
    // carry the label as it was given, not composed.
    const QString decomposed = QStringLiteral("e\u0301");
    const struct {
        const char* name;
        QSet<QString> labels;
        QString joined;
    } cases[] = {
        {"upper case before lower case", {"a", "B"}, "B, a"},
        {"a decomposed é sorts as the composed one", {decomposed, "f", "e"}, "e, f, " + decomposed},
        {"above U+FFFF after U+FF5A",
         {QString::fromUcs4(U"\U0001D49C"), QStringLiteral("ｚ")},
         QStringLiteral("ｚ, ") + QString::fromUcs4(U"\U0001D49C")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The question with no labels is left out of the map and does not appear with an empty
        // answer.
        EXPECT_EQ(QuestionCard::answersMap({{"q", c.labels}, {"vacía", {}}}),
                  (QMap<QString, QString>{{"q", c.joined}}));
    }
}

}  // namespace
}  // namespace lumvane::app

#endif
