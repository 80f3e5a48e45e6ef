// The changes column beside the chat: its list, header and bar in every state of the
// repository, the diff of the selected file against the real engine and real git (which diff,
// when it reloads, and a late answer for a file no longer selected), and the bar's actions.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QStyleFactory>

#include "ChangesColumnFixture.h"
#include "Lumvane/Agent/RepositoryRequests.h"
#include "Lumvane/UI/Look/Accessibility.h"
#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/ScaledButtonStyle.h"
#include "Lumvane/UI/Look/TextScale.h"
#include "Lumvane/UI/Repository/DiffView.h"
#include "Lumvane/UI/Repository/PublishButton.h"

namespace lumvane::app {
namespace {

using testing::runTask;
using testing::waitUntil;

// A made-up head in the 40-digit form of a git commit id, for the statuses that tests build by
// hand and set through access() without a repository on disk.
const QString kHead = QStringLiteral("0123456789abcdef0123456789abcdef01234567");

// One column lives through the whole table, so each row also checks the change from the state
// before it. The statuses are built by hand and no repository is opened.
TEST_F(ColumnTest, TheHeaderListAndBarFollowTheRepositoryState) {
    startModel();
    // The id "r1" ties the repository to the chat inserted below under the same id; with another
    // id the chat would not count as working here.
    access().setRepo(RepoInfo{"r1", "uno", sandbox_.folder("uno")});
    const QList<Remote> origin{Remote{"origin", "u", "u"}};
    const auto file = changeOf("a.txt", {}, ChangeKind::Modified);

    // The first fields after the name, up to working, are the inputs, and those from header on are
    // what the column must show. Rows fill them by position, so a field added or moved means
    // editing every row, and two swapped bools would still compile.
    struct Case {
        const char* what;
        std::optional<RepoStatus> status;
        QStringList conflicts;
        QList<Remote> remotes;
        bool claude;
        bool working;
        QString header;
        bool empty;
        bool commit;
        QString commitHelp;
        bool pull;
        bool pushShown;
        QString pushLabel;
        bool push;
        bool publish;  // enabled, when shown in Push's place
    };
    // Builds a status on kHead whose parts vary one by one. It returns an optional so that a row
    // can hold either its result or std::nullopt, the state before the first reading.
    const auto status = [&](QList<FileChange> files, std::optional<QString> upstream, qint64 ahead,
                            SyncState sync, RepoState state = RepoState::Clean) {
        RepoStatus s = statusWith(kHead, std::move(files));
        s.upstream = std::move(upstream);
        s.ahead = ahead;
        s.sync = sync;
        s.state = state;
        return std::optional<RepoStatus>(s);
    };
    // The three helps of the commit button. The merging text also stands when there is no status
    // at all, and the waiting text applies while a chat works. An action in progress disables the
    // button but keeps the usual help.
    const QString all = "Commit de todos los cambios";
    const QString merging = "Hay una fusión o conflictos: termínala en Cambios o Conflictos";
    const QString waiting = "Espera a que Claude termine para hacer commit";
    // Push depends on more than the count: with an upstream and ahead 0 it is disabled, with ahead
    // 3 it is enabled as "Push (3)", and without an upstream it is enabled with the plain label
    // although ahead is 0. Pull needs an upstream, and Commit needs at least one file with no
    // merge or conflict.
    const QList<Case> cases = {
        {"no status yet",
         std::nullopt,
         {},
         origin,
         false,
         false,
         "Cambios (0)",
         true,
         false,
         merging,
         false,
         true,
         "Push",
         false,
         false},
        {"no status and no remote",
         std::nullopt,
         {},
         {},
         false,
         false,
         "Cambios (0)",
         true,
         false,
         merging,
         false,
         false,
         "Push",
         false,
         false},
        {"a clean tree",
         status({}, "origin/main", 0, SyncState::UpToDate),
         {},
         origin,
         false,
         false,
         "Cambios (0)",
         true,
         false,
         all,
         true,
         true,
         "Push",
         false,
         false},
        {"one changed file",
         status({file}, "origin/main", 0, SyncState::UpToDate),
         {},
         origin,
         false,
         false,
         "Cambios (1)",
         false,
         true,
         all,
         true,
         true,
         "Push",
         false,
         false},
        {"a merge in progress",
         status({file}, "origin/main", 0, SyncState::UpToDate, RepoState::Merging),
         {},
         origin,
         false,
         false,
         "Cambios (1)",
         false,
         false,
         merging,
         true,
         true,
         "Push",
         false,
         false},
        {"a path in conflict",
         status({file}, "origin/main", 0, SyncState::UpToDate),
         {"a.txt"},
         origin,
         false,
         false,
         "Cambios (1)",
         false,
         false,
         merging,
         true,
         true,
         "Push",
         false,
         false},
        {"a chat works",
         status({file}, "origin/main", 2, SyncState::Ahead),
         {},
         origin,
         true,
         false,
         "Cambios (1)",
         false,
         false,
         waiting,
         false,
         true,
         "Push (2)",
         true,
         false},
        {"a branch without upstream",
         status({file}, std::nullopt, 0, SyncState::NoUpstream),
         {},
         origin,
         false,
         false,
         "Cambios (1)",
         false,
         true,
         all,
         false,
         true,
         "Push",
         true,
         false},
        {"three commits ahead",
         status({file}, "origin/main", 3, SyncState::Ahead),
         {},
         origin,
         false,
         false,
         "Cambios (1)",
         false,
         true,
         all,
         true,
         true,
         "Push (3)",
         true,
         false},
        {"an action runs",
         status({file}, "origin/main", 3, SyncState::Ahead),
         {},
         origin,
         false,
         true,
         "Cambios (1)",
         false,
         false,
         all,
         false,
         true,
         "Push (3)",
         false,
         false},
        {"no remote at all",
         status({file}, std::nullopt, 0, SyncState::NoUpstream),
         {},
         {},
         false,
         false,
         "Cambios (1)",
         false,
         true,
         all,
         false,
         false,
         "Push",
         false,
         true},
        {"no remote while an action runs",
         status({file}, std::nullopt, 0, SyncState::NoUpstream),
         {},
         {},
         false,
         true,
         "Cambios (1)",
         false,
         false,
         all,
         false,
         false,
         "Push",
         false,
         false},
    };
    // The chat stays marked as working for the whole table. What switches claudeWorking() from row
    // to row is setClaudeEnabled, because a working chat counts only while Claude is enabled.
    model().claude().insertForTesting("chat-1", "r1", true);
    showColumn();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every input is set on each pass, since a value left out would carry over from the row
        // before and the result would depend on the order of the table.
        access().setClaudeEnabled(c.claude);
        access().setWorking(c.working);
        access().setConflicts(c.conflicts);
        access().setRemotes(c.remotes);
        access().setStatus(c.status);
        // Checks the input before its effects: if the chat and the repository were not linked, the
        // expectations below would be testing another state.
        ASSERT_EQ(model().claudeWorking(), c.claude);
        EXPECT_EQ(column().header()->text(), c.header);
        // isVisibleTo asks whether the label would show if the column did, so the answer does not
        // depend on the window really being on screen.
        EXPECT_EQ(column().emptyLabel()->isVisibleTo(&column()), c.empty);
        EXPECT_EQ(column().emptyLabel()->text(), "Sin cambios");
        EXPECT_EQ(bar().commitButton()->isEnabled(), c.commit);
        EXPECT_EQ(bar().commitButton()->toolTip(), c.commitHelp);
        EXPECT_EQ(bar().pullButton()->isEnabled(), c.pull);
        EXPECT_EQ(bar().pullButton()->toolTip(),
                  c.claude ? "Claude está trabajando: el pull podría pisar sus cambios"
                           : "Traer cambios del servidor");
        // Push and Publish share one place, so exactly one of them shows. The choice follows the
        // remotes alone: without any, Publish shows even when there is no status yet.
        EXPECT_EQ(bar().pushButton()->isVisibleTo(&column()), c.pushShown);
        EXPECT_EQ(bar().publishButton()->isVisibleTo(&column()), !c.pushShown);
        // Only the button that shows is checked, so pushLabel and push have no effect in rows
        // without a remote, nor publish in rows with one.
        if (c.pushShown) {
            EXPECT_EQ(bar().pushButton()->text(), c.pushLabel);
            EXPECT_EQ(bar().pushButton()->isEnabled(), c.push);
        } else {
            EXPECT_EQ(bar().publishButton()->text(), "Publicar…");
            EXPECT_EQ(bar().publishButton()->isEnabled(), c.publish);
        }
    }
    // A chat that starts working leaves Push as it was.
    access().setClaudeEnabled(true);
    // The last row left an action running and no remotes; both are undone here, as either would
    // keep Push from being enabled. The chat is still marked as working at this point.
    access().setWorking(false);
    access().setRemotes(origin);
    access().setStatus(status({file}, "origin/main", 3, SyncState::Ahead));
    EXPECT_TRUE(bar().pushButton()->isEnabled());
    // The same chat id updates the existing entry instead of adding a second one; otherwise the
    // first would still count as working and Commit would stay disabled.
    model().claude().insertForTesting("chat-1", "r1", false);
    EXPECT_TRUE(bar().commitButton()->isEnabled());
    EXPECT_TRUE(bar().pullButton()->isEnabled());
    model().claude().insertForTesting("chat-1", "r1", true);
    EXPECT_FALSE(bar().commitButton()->isEnabled());
    EXPECT_EQ(bar().commitButton()->toolTip(), waiting);
    EXPECT_FALSE(bar().pullButton()->isEnabled());
    EXPECT_TRUE(bar().pushButton()->isEnabled());

    // The names the bar is found by.
    EXPECT_EQ(bar().commitButton()->objectName(), "codeCommit");
    EXPECT_EQ(bar().commitButton()->text(), "Commit…");
    EXPECT_EQ(bar().pullButton()->objectName(), "codePull");
    EXPECT_EQ(bar().pushButton()->objectName(), "codePush");
    EXPECT_EQ(bar().pushButton()->toolTip(), "Enviar tus commits al servidor");
    EXPECT_EQ(bar().publishButton()->objectName(), "publishButton");
    EXPECT_EQ(column().goToChangesButton()->toolTip(),
              "Revisar, preparar y hacer commit de los cambios");
}

// The second argument of changeOf is the staged kind and the third the working tree's. When both
// are set the working tree decides the letter: Modified staged and Deleted in the tree gives "D".
TEST_F(ColumnTest, RowsShowTheKindLetterAndNameWithThePathAsHelp) {
    startModel();
    showColumn();
    // Beyond the plain kinds, the list holds the special cases: two files with the same name, a
    // name that looks like markup, a conflict that outranks its two Modified kinds and shows "!",
    // and a change with no kind, which falls back to "M".
    access().setStatus(statusWith(
        kHead,
        {changeOf("src/a.txt", ChangeKind::Modified, ChangeKind::Deleted),
         changeOf("docs/a.txt", ChangeKind::Added, {}),
         changeOf("nota.txt", {}, ChangeKind::Untracked),
         changeOf("<i>x & y.txt", {}, ChangeKind::Modified),
         changeOf("c.txt", ChangeKind::Modified, ChangeKind::Modified, true),
         changeOf("r.txt", ChangeKind::Renamed, {}), changeOf("k.txt", ChangeKind::Copied, {}),
         changeOf("t.txt", {}, ChangeKind::TypeChanged), changeOf("none.txt", {}, {})}));
    // The letter and its colour are checked together because they are separate roles of the model.
    // The accessible text carries the full path, so it tells apart two rows that both read
    // "a.txt".
    struct Row {
        QString name;
        QString letter;
        QColor color;
        QString accessible;
    };
    // In the order of the status and not sorted: src/a.txt stays ahead of docs/a.txt. The loop
    // below pairs rows with this list by index.
    const QList<Row> expected = {
        {"a.txt", "D", lvRed(), "src/a.txt, Eliminado"},
        {"a.txt", "N", lvGreen(), "docs/a.txt, Nuevo"},
        {"nota.txt", "N", lvGreen(), "nota.txt, Nuevo"},
        {"<i>x & y.txt", "M", lvBlue(), "<i>x & y.txt, Modificado"},
        {"c.txt", "!", lvRed(), "c.txt, Conflicto"},
        {"r.txt", "R", lvBlue(), "r.txt, Renombrado"},
        {"k.txt", "C", lvGreen(), "k.txt, Copiado"},
        {"t.txt", "M", lvBlue(), "t.txt, Modificado"},
        {"none.txt", "M", lvBlue(), "none.txt, Modificado"},
    };
    CodeChangeRows* rows = column().rows();
    // This has to stop the test on a mismatch, because the loop runs to rowCount() and indexes
    // expected with it; an extra row would read past the end of the list.
    ASSERT_EQ(rows->rowCount(), expected.size());
    EXPECT_EQ(column().header()->text(), "Cambios (9)");
    EXPECT_FALSE(column().emptyLabel()->isVisibleTo(&column()));
    for (int row = 0; row < rows->rowCount(); ++row) {
        const QModelIndex index = rows->index(row);
        SCOPED_TRACE(row);
        EXPECT_EQ(index.data().toString(), expected[row].name);
        EXPECT_EQ(index.data(CodeChangeRows::KindLetterRole).toString(), expected[row].letter);
        EXPECT_EQ(index.data(CodeChangeRows::KindColorRole).value<QColor>(), expected[row].color);
        EXPECT_EQ(index.data(Qt::AccessibleTextRole).toString(), expected[row].accessible);
    }
    // Two files of the same name tell their folders apart in their help; a path is never markup.
    EXPECT_EQ(rows->index(0).data(Qt::ToolTipRole).toString(), "src/a.txt");
    EXPECT_EQ(rows->index(1).data(Qt::ToolTipRole).toString(), "docs/a.txt");
    // Qt shows a tooltip as rich text when it looks like markup, so the path is escaped there:
    // "<i>x & y.txt" has to become "&lt;i&gt;x &amp; y.txt". The display and accessible texts
    // above keep the raw characters.
    const QString markup = rows->index(3).data(Qt::ToolTipRole).toString();
    EXPECT_TRUE(markup.contains("&lt;i&gt;x")) << markup.toStdString();
    EXPECT_TRUE(markup.contains("&amp;")) << markup.toStdString();
    EXPECT_FALSE(markup.contains("<i>")) << markup.toStdString();
}

// The key has the form path|head|count|reading, and a new value is what makes the column load the
// diff again. For example src/a.txt on head abc with three files at reading 7 gives
// "src/a.txt|abc|3|7".
TEST_F(ColumnTest, TheDiffKeyJoinsSelectionHeadCountAndStatusReading) {
    struct Case {
        std::optional<QString> selected;
        std::optional<RepoStatus> status;
        quint64 refresh;
        QString key;
    };
    // The changes carry no kinds because only their number enters the key.
    const auto three =
        statusWith(QStringLiteral("abc"),
                   {changeOf("src/a.txt", {}, {}), changeOf("b", {}, {}), changeOf("c", {}, {})});
    // The first two rows differ only in the reading, which is enough for a new key. A missing
    // selection, head or status leaves its field empty, or 0 for the count, but keeps the
    // separators, so each field stays at its position.
    const QList<Case> cases = {
        {"src/a.txt", three, 0, "src/a.txt|abc|3|0"},
        {"src/a.txt", three, 7, "src/a.txt|abc|3|7"},
        {std::nullopt, three, 1, "|abc|3|1"},
        {"src/a.txt", std::nullopt, 0, "src/a.txt||0|0"},
        {"x", statusWith(std::nullopt, {}), 2, "x||0|2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CodeChangesColumn::diffKey(c.selected, c.status, c.refresh), c.key);
}

TEST_F(ColumnTest, TheDiffFollowsTheSelectedFileWithTheWorkingTreeFirst) {
    const QString root =
        sandbox_.makeRepository("uno", {{"a.txt", "a\n"}, {"b.txt", "b\n"}, {"c.txt", "c\n"}});
    // The order of write, add and write leaves a.txt with "a2" in the index and "a3" in the
    // working tree, so the two possible diffs can be told apart by their text.
    sandbox_.writeFile(root + "/a.txt", "a2\n");
    sandbox_.git(root, {"add", "a.txt"});
    sandbox_.writeFile(root + "/a.txt", "a3\n");  // staged, then modified again
    sandbox_.writeFile(root + "/b.txt", "b2\n");
    sandbox_.git(root, {"add", "b.txt"});  // staged only
    startModel();
    openAndRead(root);
    showColumn();
    EXPECT_FALSE(column().diff());

    // staged is the side the column must ask for. a.txt has changes on both sides and takes the
    // working tree; b.txt matches its index, so only the staged diff has anything to show.
    struct Case {
        QString path;
        bool staged;
        QString added;
    };
    for (const Case& c : {Case{"a.txt", false, "a3"}, Case{"b.txt", true, "b2"}}) {
        SCOPED_TRACE(c.path.toStdString());
        // Counted before the click, so that the check below proves one selection sends exactly one
        // request.
        const auto before = sent("changes.diff").size();
        clickRow(c.path);
        EXPECT_EQ(column().selected(), c.path);
        EXPECT_EQ(highlighted(), QStringList{c.path});
        // Waits for the path and not just for a diff, because on the second pass the diff of a.txt
        // may still be in place.
        ASSERT_TRUE(waitUntil([&] { return column().diff() && column().diff()->path == c.path; }));
        ASSERT_EQ(sent("changes.diff").size(), before + 1);
        // The default is the opposite of the expected value, so a request sent without the
        // parameter fails here instead of passing by luck.
        EXPECT_EQ(sent("changes.diff").last().params().value("staged", !c.staged), c.staged);
        ASSERT_TRUE(column().diffView()->diff());
        EXPECT_EQ(column().diffView()->diff()->path, c.path);
        // The line text comes without a diff sign, so it is compared with the bare content.
        // Finding "a3" proves the side as well: the staged diff of a.txt would hold "a2".
        bool found = false;
        for (const Hunk& hunk : column().diff()->hunks)
            for (const DiffLine& line : hunk.lines) found = found || line.text == c.added;
        EXPECT_TRUE(found);
    }

    // Selecting another file and back loads it again.
    clickRow("a.txt");
    ASSERT_TRUE(waitUntil([&] { return column().diff() && column().diff()->path == "a.txt"; }));
    // No request may be on its way when the count is taken, or it could be mistaken for one of the
    // loads counted from here.
    ASSERT_TRUE(allAnswered());
    const auto loads = sent("changes.diff").size();
    // The second click does not wait for the first answer; both selections must send their
    // request, and the diff that ends up showing must be that of a.txt.
    clickRow("b.txt");
    clickRow("a.txt");
    ASSERT_TRUE(waitUntil([&] { return sent("changes.diff").size() == loads + 2; }));
    ASSERT_TRUE(waitUntil([&] { return column().diff() && column().diff()->path == "a.txt"; }));

    // Each status reading reloads the selected file, even when the head and count stay.
    ASSERT_TRUE(allAnswered());
    // The file was already modified, so after this write the path, the head and the count of two
    // changed files stay the same. Only the reading number moves the key.
    sandbox_.writeFile(root + "/a.txt", "a4\n");
    runTask(model().refreshStatus());
    ASSERT_TRUE(waitUntil([&] { return sent("changes.diff").size() == loads + 3; }));
    // The diff already shown is also of a.txt, so waiting for the path would succeed at once with
    // the old content. The new text "a4" is what proves the reload.
    ASSERT_TRUE(waitUntil([&] {
        if (!column().diff()) return false;
        for (const Hunk& hunk : column().diff()->hunks)
            for (const DiffLine& line : hunk.lines)
                if (line.text == "a4") return true;
        return false;
    }));
}

// The selection is kept as a path and not as a row, so it outlives the row that the commit removes
// and takes effect again when the file comes back.
TEST_F(ColumnTest, CommittingTheSelectedFileClearsTheDiffButKeepsTheSelection) {
    const QString root = sandbox_.makeRepository("uno", {{"a.txt", "a\n"}, {"b.txt", "b\n"}});
    sandbox_.writeFile(root + "/a.txt", "a2\n");
    sandbox_.writeFile(root + "/b.txt", "b2\n");
    startModel();
    openAndRead(root);
    showColumn();
    clickRow("a.txt");
    ASSERT_TRUE(waitUntil([&] { return column().diff().has_value(); }));
    const QString keyBefore = column().diffKey();

    // Staging only a.txt leaves b.txt as the one change after the commit, so the list is not empty
    // and the diff must go because its own file is gone.
    ASSERT_TRUE(runTask(model().stage({"a.txt"})));
    ASSERT_TRUE(runTask(model().commit("a")));
    // Lets pending answers arrive first, so that the missing diff below is the final state and not
    // one still loading.
    ASSERT_TRUE(allAnswered());
    EXPECT_EQ(column().rows()->rowCount(), 1);
    // Sections 1 and 2 are the head and the count. Leaving out the reading shows that the commit
    // itself changed the key: there is a new head, and the count goes from 2 to 1.
    EXPECT_NE(column().diffKey().section('|', 1, 2), keyBefore.section('|', 1, 2));
    EXPECT_FALSE(column().diff());
    EXPECT_FALSE(column().diffView()->diff());
    EXPECT_EQ(column().selected(), "a.txt");
    EXPECT_TRUE(highlighted().isEmpty());

    // The file changes again: it is listed and highlighted once more, with its diff.
    sandbox_.writeFile(root + "/a.txt", "a3\n");
    runTask(model().refresh());
    // Checked without waiting: the highlight must be back as soon as the refresh ends, while the
    // diff needs one more answer from the engine.
    EXPECT_EQ(highlighted(), QStringList{"a.txt"});
    ASSERT_TRUE(waitUntil([&] { return column().diff() && column().diff()->path == "a.txt"; }));
}

TEST_F(ColumnTest, AnOlderDiffArrivingLateNeverReplacesTheSelectedFilesDiff) {
    const QString root = sandbox_.makeRepository("uno", {{"a.txt", "a\n"}, {"b.txt", "b\n"}});
    sandbox_.writeFile(root + "/a.txt", "a2\n");
    sandbox_.writeFile(root + "/b.txt", "b2\n");
    startModel();
    openAndRead(root);
    showColumn();

    // The hold comes before the click so that the answer cannot slip through. Naming another
    // method further down moves the hold there without letting go of the answer already kept.
    sandbox_.hold("changes.diff");
    clickRow("a.txt");
    ASSERT_TRUE(waitUntil([&] { return sent("changes.diff").size() == 1; }));
    sandbox_.hold("remote.list");  // a.txt's answer stays held; b.txt's goes through
    clickRow("b.txt");
    ASSERT_TRUE(waitUntil([&] { return column().diff() && column().diff()->path == "b.txt"; }));
    sandbox_.release();
    ASSERT_TRUE(allAnswered());
    // Delivers what the late answer may have queued in the event loop; without it the checks could
    // pass before the column had seen that answer.
    QCoreApplication::processEvents();
    ASSERT_TRUE(column().diff());
    EXPECT_EQ(column().diff()->path, "b.txt");
    EXPECT_EQ(column().diffView()->diff()->path, "b.txt");

    // A load still running when the column goes touches nothing of it.
    sandbox_.hold("changes.diff");
    clickRow("a.txt");
    // The third request follows those for a.txt and b.txt above. Waiting for it makes sure the
    // load is under way before the column is destroyed.
    ASSERT_TRUE(waitUntil([&] { return sent("changes.diff").size() == 3; }));
    // The model outlives the column, so the answer arrives with nobody to show it. There is
    // nothing left to compare: the test passes if handling the answer does not touch the destroyed
    // column.
    column_.reset();
    sandbox_.release();
    ASSERT_TRUE(allAnswered());
    QCoreApplication::processEvents();
}

TEST_F(ColumnTest, PullWhileAChatOfTheRepositoryRunsSendsNothing) {
    const QString remote = bare("origen");
    const QString root = sandbox_.makeRepository("uno", {{"a.txt", "a\n"}});
    sandbox_.git(root, {"remote", "add", "origin", remote});
    // Pushing with -u gives main its upstream, without which Pull would be disabled from the start
    // and the test would prove nothing about the chat.
    sandbox_.git(root, {"push", "-q", "-u", "origin", "main"});
    startModel();
    access().setClaudeEnabled(true);
    const RepoInfo info = openAndRead(root);
    showColumn();
    ASSERT_TRUE(bar().pullButton()->isEnabled());

    // The chat starts while the user reaches for the button.
    model().claude().insertForTesting("chat-1", info.id, true);
    EXPECT_FALSE(bar().pullButton()->isEnabled());
    // Called directly because the disabled button no longer takes clicks. pull() must check for
    // the chat itself, for a click that was already on its way when the chat started.
    bar().pull();
    ASSERT_TRUE(waitUntil([&] { return model().error().has_value(); }));
    EXPECT_EQ(errorKind(), "REPO_BUSY");
    EXPECT_EQ(errorText(),
              "Claude está trabajando en este repositorio. Detén el chat o espera a que termine.");
    QTest::mouseClick(bar().pullButton(), Qt::LeftButton);
    // A full round trip to the engine before looking at the requests, so that a preview sent by
    // the lines above would have had time to appear in the list.
    runTask(model().agent().call(requests::agentHello()));
    EXPECT_TRUE(sent("preview.pull").isEmpty());
    EXPECT_FALSE(model().pending());

    // Once the chat rests, Pull previews the pull for the confirmation sheet.
    model().setError(std::nullopt);
    model().claude().insertForTesting("chat-1", info.id, false);
    ASSERT_TRUE(bar().pullButton()->isEnabled());
    QTest::mouseClick(bar().pullButton(), Qt::LeftButton);
    // The click only asks for a preview and leaves it pending; the pull itself waits for the
    // confirmation.
    ASSERT_TRUE(waitUntil([&] { return model().pending().has_value(); }));
    EXPECT_EQ(sent("preview.pull").size(), 1);
}

TEST_F(ColumnTest, GoToChangesShowsTheChangesScreen) {
    startModel();
    showColumn();
    // Starts from another screen so that the change can only come from the click.
    model().setScreen(Screen::Code);
    QTest::mouseClick(column().goToChangesButton(), Qt::LeftButton);
    EXPECT_EQ(model().screen(), Screen::Changes);
}

TEST_F(ColumnTest, CommitOpensANewEmptySheetEachTime) {
    startModel();
    access().setStatus(statusWith(kHead, {changeOf("a.txt", {}, ChangeKind::Modified)}));
    showColumn();
    EXPECT_FALSE(column().showCommit());
    CommitAllSheet* sheet = openSheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(column().showCommit());
    EXPECT_EQ(sheet->width(), 460);
    EXPECT_TRUE(sheet->message().isEmpty());
    // Leaves a draft behind on purpose: the next sheet must open empty, not with the text of the
    // cancelled one.
    sheet->setMessage("borrador");
    QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(column().showCommit());

    CommitAllSheet* again = openSheet();
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->message().isEmpty());
    // This way out does not go through the Cancel button, and it must clear showCommit() too, or
    // the column would go on believing that the sheet is open.
    again->close();  // as the window manager closes it
    EXPECT_FALSE(column().showCommit());
}

class SharedFactor {
  public:
    // The text scale is shared by the whole process, so the factor is tied to a scope and goes
    // back even when an ASSERT leaves the test early. It returns to 1.0 and not to the previous
    // value, so these objects should not be nested.
    explicit SharedFactor(double factor) { TextScale::shared().setFactor(factor); }
    ~SharedFactor() { TextScale::shared().setFactor(1.0); }
};

// The app's own button style, which sizes every control's label with the text scale.
class AppButtonStyle {
  public:
    // QApplication takes ownership of the style it is given and deletes the one it replaces, so
    // neither is deleted here. The destructor leaves a plain Fusion style, whatever was set
    // before.
    AppButtonStyle() {
        QApplication::setStyle(new ScaledButtonStyle(QStyleFactory::create("Fusion")));
    }
    ~AppButtonStyle() { QApplication::setStyle(QStyleFactory::create("Fusion")); }
};

// Every control of the column shows whole: as wide as it asks and inside the column.
void expectNothingCut(CodeChangesColumn& column) {
    for (QPushButton* button : column.findChildren<QPushButton*>()) {
        // A hidden button, such as Publish while Push shows, is left out because the layout gives
        // it no place and its geometry means nothing.
        if (!button->isVisibleTo(&column)) continue;
        SCOPED_TRACE(button->text().toStdString());
        EXPECT_GE(button->width(), button->sizeHint().width());
        // A button's position is relative to its parent, which may be a widget inside the column,
        // so it is mapped to the column before comparing the rectangles.
        const QRect inColumn(button->mapTo(&column, QPoint(0, 0)), button->size());
        EXPECT_TRUE(column.rect().contains(inColumn));
    }
}

// The column with a selected file's diff, at the normal text size and at the largest in the
// narrowest width the coding screen gives it, where Pull and Push take a second row.
TEST_F(ColumnTest, Screenshots) {
    const QString remote = bare("origen");
    const QString root = sandbox_.makeRepository(
        "uno", {{"src/main.cpp", "int main() {\n    return 0;\n}\n"}, {"README.md", "# Uno\n"}});
    sandbox_.git(root, {"remote", "add", "origin", remote});
    sandbox_.git(root, {"push", "-q", "-u", "origin", "main"});
    // Committed after the push, so main is one commit ahead of origin and the button reads "Push
    // (1)".
    commitFile(root, "guia.md", "guía\n");
    sandbox_.writeFile(root + "/src/main.cpp", "int main() {\n    return 1;\n}\n");
    sandbox_.writeFile(root + "/nota.txt", "nota\n");
    sandbox_.git(root, {"rm", "-q", "README.md"});
    startModel();
    openAndRead(root);
    // Set before the column is shown, so that the first layout already measures the buttons with
    // this style.
    AppButtonStyle style;
    showColumn(320, 640);
    clickRow("src/main.cpp");
    ASSERT_TRUE(waitUntil([&] { return column().diff().has_value(); }));
    EXPECT_EQ(bar().pushButton()->text(), "Push (1)");
    EXPECT_FALSE(bar().wrapped());
    expectNothingCut(column());
    testing::saveScreenshot(&column(), "code-changes-column");
    CommitAllSheet* sheet = openSheet();
    ASSERT_TRUE(sheet);
    sheet->setMessage("Devuelve 1 al terminar");
    testing::saveScreenshot(sheet, "code-changes-commit-sheet");
    sheet->close();

    // Taken before the factor changes, since rowHeight() follows the current text scale and the
    // old value could not be read afterwards.
    const int normalRow = CodeChangeDelegate::rowHeight();
    SharedFactor large(1.5);
    column().resize(250, 640);
    QCoreApplication::processEvents();
    ASSERT_TRUE(waitUntil([&] { return bar().wrapped(); }));
    // The rows grew with the text and the selection stayed.
    EXPECT_EQ(column().fileList()->visualRect(rowOf("nota.txt")).height(),
              CodeChangeDelegate::rowHeight());
    EXPECT_GT(CodeChangeDelegate::rowHeight(), normalRow);
    EXPECT_EQ(highlighted(), QStringList{"src/main.cpp"});
    // The header is checked apart because expectNothingCut looks only at buttons.
    EXPECT_GE(column().header()->width(), column().header()->sizeHint().width());
    // Moving Pull and Push to a second row can leave layout work queued; it is finished here
    // before the buttons are measured.
    QCoreApplication::processEvents();
    expectNothingCut(column());
    testing::saveScreenshot(&column(), "code-changes-column-large");
}

}  // namespace
}  // namespace lumvane::app
