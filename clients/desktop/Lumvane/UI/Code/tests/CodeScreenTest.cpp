// The coding screen offscreen: the widths of its columns, the titles and rows of its chat list,
// the selection bound to the model's code chat, the entry that drops a chat of another
// repository, and the states of the availability check. Chats are filed by hand; no assistant
// turn runs here.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTextDocument>

#include "CodeScreenFixture.h"
#include "Lumvane/UI/Code/ChatComposer.h"
#include "Lumvane/UI/Code/CodeChangesColumn.h"
#include "Lumvane/UI/Code/CodeColumns.h"
#include "Lumvane/UI/Code/CommitAllSheet.h"
#include "Lumvane/UI/Code/ComposerControls.h"
#include "Lumvane/UI/Code/DraftEdit.h"
#include "Lumvane/UI/Code/WrappingRow.h"
#include "Lumvane/UI/Look/EmptyState.h"
#include "Lumvane/UI/Look/MenuPicker.h"
#include "Lumvane/UI/Look/TextScale.h"

namespace lumvane::app {
namespace {

using testing::runTask;
using testing::waitUntil;

// The expected pairs fit 18 % and 26 % of the width, rounded, then held to 170–250 for the chat
// list and 250–400 for the changes. At 1200 that gives 216 and 312; at 800 the shares are 144 and
// 208, so both minimums apply.
TEST(CodeColumns, SideColumnsFollowTheWidth) {
    struct Case {
        double width;
        ColumnWidths expected;
    };
    // The odd widths sit at the turning points: 1389 gives 250.02 and 361.14, so the list just
    // reaches its maximum, and 1539 does the same for the changes with 400.14. At 944.4 the list's
    // share is 169.99, which meets its minimum. 1068 gives 192.24 and 277.68, which shows rounding
    // to nearest rather than down.
    const Case cases[] = {
        {800, {170, 250}},  {1200, {216, 312}}, {2000, {250, 400}}, {0, {170, 250}},
        {1068, {192, 278}}, {1389, {250, 361}}, {1539, {250, 400}}, {944.4, {170, 250}},
    };
    for (const Case& c : cases) EXPECT_EQ(columnWidths(c.width), c.expected) << "width " << c.width;
}

// Counting UTF-16 units or code points would fail here. The five kinds take 2, 4, 4, 8 and 1
// units, so forty clusters are eight rounds of 19, or 152 units, and a cut at 40 units would land
// far too early.
TEST(ChatTitles, CutAtFortyUserPerceivedCharacters) {
    // 100 clusters of every kind: a letter with a combining accent, a flag, a thumb with a
    // skin tone, a family joined by zero-width joiners, plain letters.
    const QStringList kinds = {QStringLiteral("e\u0301"), QStringLiteral("🇪🇸"),
                               QStringLiteral("👍🏽"), QStringLiteral("👩\u200D👩\u200D👧"),
                               QStringLiteral("a")};
    QStringList clusters;
    for (int i = 0; i < 100; ++i) clusters << kinds[i % kinds.size()];
    QStringList letters;
    for (int i = 0; i < 100; ++i) letters << QString(QChar(u'a' + i % 26));

    struct Case {
        QString text;
        QString expected;
    };
    // Lengths of 100, 40 and 39 cover both sides of the limit: a text of exactly forty is returned
    // whole. Markup passes through as ordinary characters.
    const Case cases[] = {
        {clusters.join(QString()), clusters.mid(0, 40).join(QString())},
        {letters.join(QString()), letters.mid(0, 40).join(QString())},
        {letters.mid(0, 40).join(QString()), letters.mid(0, 40).join(QString())},
        {letters.mid(0, 39).join(QString()), letters.mid(0, 39).join(QString())},
        {QString(), QString()},
        {QStringLiteral("<b>negrita</b>"), QStringLiteral("<b>negrita</b>")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChatListModel::titleFromText(c.text), c.expected) << c.text.toStdString();
        // A shortened title carries no ellipsis character, so the cut leaves no mark in the text.
        EXPECT_FALSE(ChatListModel::titleFromText(c.text).endsWith(QChar(0x2026)));
    }
}

#ifdef LUMVANE_HAS_ENGINE

// Runs with the model started and one repository open, whose id is what stubChat needs to file a
// chat that this screen lists.
class CodeScreen : public CodeScreenTest {
  protected:
    // The model has to be started before a repository can be opened in it.
    void SetUp() override {
        startModel();
        repoId_ = open(sandbox_.makeRepository("proyecto", {{"a.txt", "uno\n"}})).id;
    }

    // The screen showing its columns, with the earlier sessions it loaded (none here).
    CodeView& columns() {
        // The status is set before the screen is built, so the columns are there from the start.
        // The checks are EXPECT because ASSERT cannot be used in a function that returns a value.
        setAvailable(true);
        CodeView& view = makeView();
        EXPECT_EQ(view.content(), CodeView::Content::Columns);
        // Waits until the request has gone out and been answered; a test can then set its own
        // sessions without an answer still on its way.
        EXPECT_TRUE(waitUntil([&] { return !sent("claude.sessions").isEmpty() && allAnswered(); }));
        return view;
    }

    QString repoId_;
};

// Each case files chats, builds a screen, hands it sessions and compares the whole list, headings
// included. A heading appears only when its group has rows, so the first case expects an empty
// list.
TEST_F(CodeScreen, ChatListRowsFollowChatsAndSessions) {
    struct ChatCase {
        QString id;
        bool otherRepo;
        bool running;
        std::optional<QString> sessionId;
        // An entry without a value makes a user item that has no text, which differs from an entry
        // holding an empty string.
        QList<std::optional<QString>> userTexts;  // none: no user item at all
    };
    struct Case {
        const char* name;
        QList<ChatCase> chats;
        QList<ClaudeSession> sessions;
        QStringList expected;
    };
    // All ASCII digits, so left(40) below cuts at the same place as forty user-perceived
    // characters.
    const QString hundred = QString(QStringLiteral("0123456789")).repeated(10);
    // The title comes from the listed session if it has a non-empty one, otherwise from the first
    // user item. That item decides even when it has no text: c-2 with no text and then "después"
    // is still "Chat nuevo". An empty text counts as a text, hence the row that starts with a
    // comma.
    const Case cases[] = {
        {"nothing", {}, {}, {}},
        {"ordered by id, other repositories left out",
         {{"c-2", false, true, {}, {QStringLiteral("segundo")}},
          {"c-1", false, false, {}, {QStringLiteral("primero")}},
          {"c-0", true, false, {}, {QStringLiteral("ajeno")}}},
         {},
         {"Abiertos", "primero, En reposo", "segundo, Trabajando"}},
        {"a listed session's title wins; its session leaves the earlier ones",
         {{"c-1", false, false, QStringLiteral("s-1"), {QStringLiteral("hola")}}},
         {session("s-1", "Arreglar el menú"), session("s-2", "Otra cosa", "vista previa")},
         {"Abiertos", "Arreglar el menú, En reposo", "Anteriores", "Otra cosa"}},
        {"an empty session title: the first user text",
         {{"c-1",
           false,
           false,
           QStringLiteral("s-1"),
           {QStringLiteral("primero"), QStringLiteral("segundo")}}},
         {session("s-1", "")},
         {"Abiertos", "primero, En reposo"}},
        {"a hundred characters give forty",
         {{"c-1", false, false, {}, {hundred}}},
         {},
         {"Abiertos", hundred.left(40) + ", En reposo"}},
        {"no user item, a user item without text, an empty text",
         {{"c-1", false, false, {}, {}},
          {"c-2", false, false, {}, {std::nullopt, QStringLiteral("después")}},
          {"c-3", false, false, {}, {QString()}}},
         {},
         {"Abiertos", "Chat nuevo, En reposo", "Chat nuevo, En reposo", ", En reposo"}},
        {"a chat without a session excludes none; untitled sessions",
         {{"c-1", false, false, {}, {QStringLiteral("hola")}}},
         {session("s-1", ""), session("s-2", "<i>cursiva</i>")},
         {"Abiertos", "hola, En reposo", "Anteriores", "Sin título", "<i>cursiva</i>"}},
        {"only earlier sessions", {}, {session("s-1", "Uno")}, {"Anteriores", "Uno"}},
    };
    columns();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh screen for each case; the chats of earlier cases go to another repository.
        view_.reset();
        // keys() returns a list of its own, so filing chats again inside the loop does not disturb
        // the iteration. Moving them away matters because the cases reuse ids such as c-1, and a
        // leftover chat would add a row.
        for (const QString& id : model().claude().chats().keys())
            model().claude().insertForTesting(id, QStringLiteral("fuera"), false);
        for (const ChatCase& chat : c.chats) {
            QList<ChatItem> items;
            // Numbers the items u0, u1 and so on, so that each has its own id within the chat.
            int n = 0;
            for (const auto& text : chat.userTexts)
                items << userItem(QStringLiteral("u%1").arg(n++), text);
            stubChat(chat.id, chat.otherRepo ? QStringLiteral("otro") : repoId_, chat.running,
                     chat.sessionId, items);
        }
        // Built after the chats are filed, so this covers the rows a screen starts with;
        // RowsFollowTheirChatsLive covers later changes.
        makeView();
        rows().setSessions(c.sessions);
        EXPECT_EQ(rowTexts(), c.expected);
        // Headings and sessions are never selected; open chats are.
        for (int row = 0; row < rows().rowCount(); ++row) {
            const QModelIndex index = rows().index(row);
            const bool chat = rows().kind(index) == ChatListModel::RowKind::Chat;
            // The row number is printed on failure, since a case mixes headings, chats and
            // sessions.
            EXPECT_EQ(index.flags().testFlag(Qt::ItemIsSelectable), chat) << row;
        }
    }
}

// The display text stays raw while the tooltip must be escaped, because a tooltip that looks like
// markup is rendered as markup. Unescaped, "<b>hola</b> & más" would show as "hola & más".
TEST_F(CodeScreen, RowsArePlainTextWithEscapedTooltips) {
    columns();
    stubChat("c-1", repoId_, false, {}, {userItem("u", QStringLiteral("<b>hola</b> & más"))});
    rows().setSessions({session("s-1", "<img src=x>", "<u>vista</u>"), session("s-2", "")});
    const QModelIndex chat = rows().chatIndex("c-1");
    EXPECT_EQ(chat.data(Qt::DisplayRole).toString(), "<b>hola</b> & más");
    // What the tooltip shows, read as QToolTip reads it: markup when it looks like markup.
    auto shown = [](const QModelIndex& index) {
        const QString tip = index.data(Qt::ToolTipRole).toString();
        // A tip that does not look like markup is shown as it stands, so running it through
        // setHtml would test something the user never sees.
        if (!Qt::mightBeRichText(tip)) return tip;
        QTextDocument document;
        document.setHtml(tip);
        return document.toPlainText();
    };
    EXPECT_EQ(shown(chat), "<b>hola</b> & más");
    const QModelIndex titled = rowWithText("<img src=x>");
    ASSERT_TRUE(titled.isValid());
    EXPECT_EQ(shown(titled), "<img src=x>");
    // The preview role hands over the raw text, tags included, just like the display role.
    EXPECT_EQ(titled.data(ChatListModel::PreviewRole).toString(), "<u>vista</u>");
    // An empty title: "Sin título" shown, an empty help text, one line without a preview.
    const QModelIndex untitled = rowWithText("Sin título");
    ASSERT_TRUE(untitled.isValid());
    EXPECT_EQ(untitled.data(Qt::ToolTipRole).toString(), "");
    EXPECT_FALSE(untitled.data(ChatListModel::PreviewRole).isValid());
    // Compares the two rows with each other rather than with a pixel height, so the check does not
    // depend on the font.
    EXPECT_LT(list().view()->sizeHintForIndex(untitled).height(),
              list().view()->sizeHintForIndex(titled).height());
}

// The screen stays the same throughout. Filing c-1 a second time must change the title and the
// state of its existing row, not add another one.
TEST_F(CodeScreen, RowsFollowTheirChatsLive) {
    columns();
    stubChat("c-1", repoId_);
    EXPECT_EQ(rowTexts(), (QStringList{"Abiertos", "Chat nuevo, En reposo"}));
    stubChat("c-1", repoId_, true, {}, {userItem("u", QStringLiteral("ahora sí"))});
    EXPECT_EQ(rowTexts(), (QStringList{"Abiertos", "ahora sí, Trabajando"}));
}

TEST_F(CodeScreen, SelectionIsTheModelsCodeChatBothWays) {
    CodeView& view = columns();
    // The clicks below need a list that has been laid out, otherwise the row rectangles are not
    // reliable.
    testing::showAndSettle(&view);
    stubChat("c-1", repoId_, false, {}, {userItem("u", QStringLiteral("uno"))});
    stubChat("c-2", repoId_, false, {}, {userItem("u", QStringLiteral("dos"))});
    EXPECT_EQ(middle(), "Programar con Claude");
    EXPECT_TRUE(list().view()->selectionModel()->selectedIndexes().isEmpty());

    // From the model to the screen: setting the id must select the row and open the pane.
    model().setCodeChatId(QStringLiteral("c-2"));
    EXPECT_EQ(list().view()->selectionModel()->selectedIndexes(),
              QModelIndexList{rows().chatIndex("c-2")});
    EXPECT_EQ(middle(), "c-2");

    // From the screen to the model: a click must set the id, and the pane follows.
    clickRow(rows().chatIndex("c-1"));
    EXPECT_EQ(model().codeChatId(), QStringLiteral("c-1"));
    EXPECT_EQ(middle(), "c-1");

    // Clicking a heading selects nothing.
    clickRow(rows().index(0));
    EXPECT_EQ(model().codeChatId(), QStringLiteral("c-1"));

    // The selection survives the screen.
    view_.reset();
    // The id lives in the model, so a new screen can pick it up. The view reference above is dead
    // after the reset, which is why the new screen gets its own name.
    CodeView& again = makeView();
    EXPECT_EQ(middle(), "c-1");
    EXPECT_EQ(again.chatList()->view()->selectionModel()->selectedIndexes(),
              QModelIndexList{rows().chatIndex("c-1")});
}

// The id is set while no screen exists, so it is the entry of the new screen that decides whether
// to keep it.
TEST_F(CodeScreen, EntryDropsAChatThatIsNotThisRepositorys) {
    struct Case {
        const char* name;
        QString chatRepo;  // empty: no such chat in the store
        bool kept;
    };
    // The asterisk stands for repoId_ and is replaced when the chat is filed.
    const Case cases[] = {
        {"another repository's chat", QStringLiteral("otro"), false},
        {"a chat the store does not hold", QString(), false},
        {"this repository's chat", QStringLiteral("*"), true},
    };
    setAvailable(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view_.reset();
        // The position in the table gives c-0, c-1 and c-2. Distinct ids matter: with a shared
        // one, the second case would find the chat that the first case filed.
        const QString id = QStringLiteral("c-") + QString::number(&c - cases);
        if (!c.chatRepo.isEmpty()) stubChat(id, c.chatRepo == "*" ? repoId_ : c.chatRepo);
        model().setCodeChatId(id);
        // Taken before the screen is built, because requests from earlier cases stay in the log;
        // only a higher count proves that this entry has loaded.
        const qsizetype loads = sent("claude.sessions").size();
        makeView();
        ASSERT_TRUE(waitUntil([&] { return sent("claude.sessions").size() > loads; }));
        EXPECT_EQ(model().codeChatId().has_value(), c.kept);
        EXPECT_EQ(middle(), c.kept ? id : QStringLiteral("Programar con Claude"));
    }
}

// Triggers the menu's single action and follows what it leaves behind in the model, the list and
// the request log.
TEST_F(CodeScreen, ClosingTheSelectedChatClearsItAndReloadsTheSessions) {
    CodeView& view = columns();
    stubChat("c-1", repoId_);
    model().setCodeChatId(QStringLiteral("c-1"));
    ASSERT_EQ(middle(), "c-1");
    const qsizetype loads = sent("claude.sessions").size();
    // The pointer deletes the menu when the test body ends, before TearDown destroys the screen it
    // was made for.
    std::unique_ptr<QMenu> menu(list().contextMenu(rows().chatIndex("c-1"), &view));
    ASSERT_NE(menu, nullptr);
    // Must hold before actions()[0] is read below.
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), "Cerrar chat");
    // A heading has nothing to close, so it gets no menu at all.
    EXPECT_EQ(list().contextMenu(rows().index(0), &view), nullptr);
    menu->actions()[0]->trigger();
    // The engine does not know the chat filed by hand: the close fails silently, the chat
    // stays listed, the selection goes and the sessions load again.
    ASSERT_TRUE(waitUntil([&] { return sent("claude.sessions").size() > loads; }));
    EXPECT_EQ(sent("claude.close").size(), 1);
    EXPECT_FALSE(model().codeChatId());
    EXPECT_EQ(middle(), "Programar con Claude");
    EXPECT_EQ(rowTexts(), (QStringList{"Abiertos", "Chat nuevo, En reposo"}));
    EXPECT_EQ(errorText(), "");
}

// The session id is unknown to the engine, so the click on its row sends a real open request that
// comes back as an error.
TEST_F(CodeScreen, AFailedOpenShowsTheEnginesMessage) {
    CodeView& view = columns();
    testing::showAndSettle(&view);
    rows().setSessions({session("no-existe", "Perdida")});
    clickRow(rowWithText("Perdida"));
    ASSERT_TRUE(waitUntil([&] { return model().error().has_value(); }));
    const auto opens = sent("claude.open");
    ASSERT_EQ(opens.size(), 1);
    EXPECT_EQ(opens[0].params().value("sessionId", ""), "no-existe");
    // The answer is looked up by the id of the request, so the message compared below belongs to
    // this open and not to another call.
    const auto answer = sandbox_.log().answerTo(opens[0].id());
    ASSERT_TRUE(answer && answer->contains("error")) << (answer ? answer->dump() : "");
    EXPECT_EQ(errorText().toStdString(), (*answer)["error"]["message"].get<std::string>());
    // The selection and the lists stay as they were.
    EXPECT_FALSE(model().codeChatId());
    EXPECT_EQ(rowTexts(), (QStringList{"Anteriores", "Perdida"}));
}

// The widths depend on the window alone. Text at 1.5 must not push the side columns wider, and the
// middle column must still have some room.
TEST_F(CodeScreen, ColumnsKeepTheirWidthsAtEveryTextSize) {
    setAvailable(true);
    for (const double factor : {1.0, 1.5}) {
        SCOPED_TRACE(factor);
        // The scale is shared by the whole process. The checks here are EXPECT, which do not leave
        // the test early, so the line at the end that restores 1.0 is reached.
        TextScale::shared().setFactor(factor);
        for (const int width : {795, 1232}) {
            view_.reset();
            CodeView& view = makeView(width);
            testing::showAndSettle(&view);
            // The inset is taken off on both sides before the width is shared out.
            const ColumnWidths expected = columnWidths(width - 2 * CodeView::kInset);
            EXPECT_EQ(view.chatList()->width(), expected.chatList) << width;
            EXPECT_EQ(view.changes()->width(), expected.changes) << width;
            EXPECT_GT(view.placeholder()->parentWidget()->width(), 0) << width;
        }
    }
    TextScale::shared().setFactor(1.0);
}

// At the largest text in a 1000 px window the middle column is narrow (the screen is 795 px
// beside the sidebar): the composer's bar takes as many rows as it needs, and every control and
// the draft's placeholder show whole. At the normal size in a wide window the bar is one row.
TEST_F(CodeScreen, TheComposerCutsNothingAtTheLargestTextInANarrowWindow) {
    // Restores the shared text scale from a destructor, because an ASSERT in the loop returns at
    // once and would otherwise leave later tests with large text.
    struct Factor {
        ~Factor() { TextScale::shared().setFactor(1.0); }
    } resetFactor;
    setAvailable(true);

    struct Case {
        const char* name;
        double factor;
        int width;
        bool running;
        QString draft;
    };
    // The empty draft is there to check the placeholder, and the working cases bring in the stop
    // button. The wide case is the contrast: nothing may wrap there.
    const Case cases[] = {{"large, empty and idle", 1.5, 795, false, {}},
                          {"large, working, a draft", 1.5, 795, true, "x"},
                          {"normal, wide", 1.0, 1600, true, "x"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextScale::shared().setFactor(c.factor);
        view_.reset();
        CodeView& view = makeView(c.width, 720);
        testing::showAndSettle(&view);
        // The case name doubles as the chat id, so each case opens a chat of its own.
        const QString id = QString::fromLatin1(c.name);
        Json state = c.running ? testing::workingState() : testing::idleState();
        state["sessionId"] = "s";
        // The three values agree: 114000 of 200000 is 0.57. They give the context gauge something
        // to show, so that it takes part in the measurements.
        state["contextFraction"] = 0.57;
        state["contextTokens"] = 114000;
        state["contextWindow"] = 200000;
        ClaudeChat* chat = model().claude().insertForTesting(id, repoId_, false);
        ChatSnapshot snapshot;
        snapshot.chatId = id;
        snapshot.seq = 1;
        snapshot.state = testing::decoded<ChatState>(state);
        // The state has to be in the chat before it is selected, so that the pane opens with the
        // controls for that state.
        chat->reset(snapshot);
        model().setCodeChatId(id);
        ASSERT_TRUE(waitUntil([&] { return view.pane() && view.pane()->isVisible(); }));
        ChatPane& pane = *view.pane();
        ChatComposer& composer = *pane.composer();
        composer.draftField()->setPlainText(c.draft);
        // Each wrapping row lays out again after the one around it.
        for (int round = 0; round < 10; ++round) QApplication::processEvents();

        const ColumnWidths expected = columnWidths(c.width - 2 * CodeView::kInset);
        EXPECT_EQ(view.chatList()->width(), expected.chatList);
        EXPECT_EQ(view.changes()->width(), expected.changes);
        const bool large = c.factor > 1;
        EXPECT_EQ(composer.barWrapped(), large);
        if (!large) {
            // barWrapped speaks for the bar as a whole; this also looks at each nested row and
            // names the one that wrapped.
            for (const WrappingRow* row : composer.findChildren<WrappingRow*>())
                EXPECT_FALSE(row->wrapped()) << row->objectName().toStdString();
        }
        int controls = 0;
        for (QWidget* control : composer.findChildren<QWidget*>()) {
            // Only the controls themselves are measured. Containers are passed over, and so are
            // controls hidden in this state, whose geometry means nothing.
            const bool leaf = qobject_cast<QAbstractButton*>(control) ||
                              qobject_cast<MenuPicker*>(control) ||
                              qobject_cast<ContextGauge*>(control);
            if (!leaf || !control->isVisibleTo(&pane)) continue;
            ++controls;
            const QString name = control->objectName() + u' ' + control->accessibleName();
            // Positions are relative to the parent, and the controls sit at different depths, so
            // each is mapped into the pane before comparing.
            const QRect inPane(control->mapTo(&pane, QPoint(0, 0)), control->size());
            EXPECT_TRUE(pane.rect().contains(inPane)) << name.toStdString();
            // Lying inside the pane is not enough, as a control squeezed by its layout would pass;
            // it must also have the size it asks for.
            EXPECT_GE(control->width(), control->sizeHint().width()) << name.toStdString();
            EXPECT_GE(control->height(), control->sizeHint().height()) << name.toStdString();
        }
        // Attach, permission, gauge, compact, effort, model, send, and stop while working.
        EXPECT_GE(controls, c.running ? 8 : 7);

        // The placeholder, wrapped as the field draws it, fits in the field.
        DraftEdit& draft = *composer.draftField();
        if (c.draft.isEmpty()) {
            const int margin = int(draft.document()->documentMargin());
            // Measures the placeholder wrapped to the field's text width. The height of 1 << 20 is
            // in effect unlimited, so only the width limits the result.
            const QRect text = draft.fontMetrics().boundingRect(
                QRect(0, 0, draft.viewport()->width() - margin, 1 << 20),
                Qt::AlignTop | Qt::TextWordWrap, draft.placeholderText());
            // Proves that the case is a real one: the placeholder needs more than the minimum
            // number of lines, so a field left at its minimum height would cut it.
            EXPECT_GT(text.height(), DraftEdit::kMinLines * draft.fontMetrics().lineSpacing());
            EXPECT_GE(draft.viewport()->height(), margin + text.height());
        }
        const QRect field(draft.mapTo(&pane, QPoint(0, 0)), draft.size());
        EXPECT_TRUE(pane.rect().contains(field));
    }
}

TEST_F(CodeScreen, AnAnswerForAScreenThatHasGoneIsDropped) {
    setAvailable(true);
    // The hold must come before the screen is built, because building it sends the request.
    sandbox_.hold("claude.sessions");
    makeView();
    ASSERT_TRUE(waitUntil([&] { return sent("claude.sessions").size() == 1; }));
    // Destroys the screen while its request is still held. The answer released next arrives with
    // nobody to show it, and it must not touch the destroyed screen.
    view_.reset();
    sandbox_.release();
    ASSERT_TRUE(allAnswered());
    // The next screen loads and shows as usual.
    CodeView& view = makeView();
    // Two requests in all, one from each screen: the dropped answer neither stands in for the
    // second load nor blocks it.
    ASSERT_TRUE(waitUntil([&] { return sent("claude.sessions").size() == 2 && allAnswered(); }));
    EXPECT_EQ(view.content(), CodeView::Content::Columns);
    EXPECT_EQ(middle(), "Programar con Claude");
}

TEST_F(CodeScreen, TheAvailabilityCheckDecidesWhatShows) {
    struct Case {
        const char* name;
        std::optional<bool> available;  // none: the status is undetermined
        bool repository;
        CodeView::Content expected;
    };
    // Each row differs from the last one in a single respect. An undetermined status is not the
    // same as unavailable: the screen says that it is checking.
    const Case cases[] = {
        {"undetermined", std::nullopt, true, CodeView::Content::Checking},
        {"unavailable", false, true, CodeView::Content::Unavailable},
        {"available, no repository", true, false, CodeView::Content::Nothing},
        {"available with a repository", true, true, CodeView::Content::Columns},
    };
    // Kept aside because the third case clears the repository in the model, and the later steps
    // need it back.
    const std::optional<RepoInfo> repository = model().repo();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No screen may be alive while the repository and the status change, so each case tests
        // what a new screen shows on entry.
        view_.reset();
        // The assistant is off: the entry configures nothing, the status stays as set.
        access().setRepo(c.repository ? repository : std::nullopt);
        if (c.available) {
            setAvailable(*c.available);
        } else {
            model().claude().setStatusForTesting(std::nullopt);
        }
        CodeView& view = makeView();
        EXPECT_EQ(view.content(), c.expected);
    }
    // The status arriving redraws the screen.
    access().setRepo(repository);
    model().claude().setStatusForTesting(std::nullopt);
    CodeView& view = makeView();
    // Here the screen already exists and is still checking. The new content is expected straight
    // after the call, without waiting for events.
    setAvailable(false);
    EXPECT_EQ(view.content(), CodeView::Content::Unavailable);
    // Stops the test here if there is no such widget, since the next line dereferences it.
    ASSERT_NE(view.unavailableState(), nullptr);
    EXPECT_TRUE(view.unavailableState()->isVisibleTo(&view));
}

#endif

}  // namespace
}  // namespace lumvane::app
