// The changes screen over the real engine: counts and kinds, the filter, the diff pane and when
// it reloads, discarding, the context menu and the list's cost with many files.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QTest>

#include <functional>

#include "Lumvane/UI/Look/Accessibility.h"
#include "Lumvane/UI/Look/EmptyState.h"
#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/SegmentedPicker.h"
#include "Lumvane/UI/Look/TextScale.h"
#include "Lumvane/UI/Parts/ChangeKinds.h"
#include "Lumvane/UI/Parts/DiffRows.h"
#include "Lumvane/UI/Parts/DiffView.h"
#include "Lumvane/UI/Repository/CommitBar.h"
#include "ScreenFixture.h"
#include "apptesting/FileChanges.h"

namespace lumvane::app {
namespace {

using testing::runTask;
using testing::waitUntil;
using Filter = ChangesView::Filter;

// The exact message a refused discard must leave in the model's error; a change of wording there
// has to be made here too.
const QString kClaudeBusy =
    "Claude está trabajando en este repositorio. Detén el chat o espera a que termine.";

using testing::changeOf;

// Builds a status for the tests that need particular files but no repository. HEAD and the branch
// are fixed, so two statuses made here differ in their files alone.
RepoStatus statusOf(QList<FileChange> files) {
    RepoStatus status;
    status.head = "0123456789abcdef0123456789abcdef01234567";
    status.branch = "main";
    status.files = std::move(files);
    return status;
}

QByteArray numberedLines(int count) {
    QByteArray text;
    for (int i = 1; i <= count; ++i) text += "línea " + QByteArray::number(i) + "\n";
    return text;
}

// Names the suite. The later namespace blocks of this file add their tests to the same class, with
// all helpers coming from ScreenTest.
class ChangesScreen : public ScreenTest {};

TEST_F(ChangesScreen, CountsAndKindsOfARealWorkingTree) {
    const QString root =
        sandbox_.makeRepository("uno", {{"borrar.txt", "b\n"}, {"docs/queda.txt", "q\n"}});
    // nuevo.md is staged as a new file and then edited again, so it differs both between HEAD and
    // the index and between the index and the disk. suelto.txt stays untracked and borrar.txt is
    // deleted without staging, while docs/queda.txt is unchanged and must not be counted: three
    // changes.
    sandbox_.writeFile(root + "/docs/nuevo.md", "n\n");
    sandbox_.git(root, {"add", "docs/nuevo.md"});
    sandbox_.writeFile(root + "/docs/nuevo.md", "n2\n");
    sandbox_.writeFile(root + "/suelto.txt", "s\n");
    QFile::remove(root + "/borrar.txt");
    startModel();
    open(root);
    ChangesView& view = showScreen();

    EXPECT_EQ(view.header()->text(), "Cambios (3)");
    EXPECT_EQ(view.label(Filter::All), "Todos");
    // The two are borrar.txt and the partly staged nuevo.md, whose later edit makes it count as
    // modified although HEAD does not have it. suelto.txt is the one new file.
    EXPECT_EQ(view.label(Filter::Modified), "Modificados (2)");
    EXPECT_EQ(view.label(Filter::New), "Nuevos (1)");
    QStringList segments;
    for (auto* segment : view.filterPicker()->segments()) segments << segment->text();
    EXPECT_EQ(segments, QStringList({"Todos", "Modificados (2)", "Nuevos (1)"}));

    const QModelIndex partly = rowOf("docs/nuevo.md");
    EXPECT_EQ(partly.data(ChangeRows::KindTextRole), "Modificado (parcialmente preparado)");
    EXPECT_EQ(partly.data(ChangeRows::KindLetterRole), "M");
    // A partly staged file shows a full tick and not a half one; the kind text is what tells the
    // two apart.
    EXPECT_EQ(partly.data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(partly.data(ChangeRows::FolderRole), "docs");
    const QModelIndex deleted = rowOf("borrar.txt");
    EXPECT_EQ(deleted.data(ChangeRows::KindLetterRole), "D");
    EXPECT_EQ(deleted.data(ChangeRows::KindColorRole).value<QColor>(), lvRed());
    EXPECT_EQ(deleted.data(ChangeRows::KindTextRole), "Eliminado");

    // Clicking the partly staged file's box stages the rest; it stays ticked.
    clickCheckbox("docs/nuevo.md");
    // Waiting for the request alone would be too early, because it is recorded before the answer
    // has updated the rows; the model must also have stopped working.
    ASSERT_TRUE(waitUntil([&] { return !model().working() && sent("changes.stage").size() == 1; }));
    EXPECT_EQ(sent("changes.stage").last().params().value("paths", Json()),
              Json::array({"docs/nuevo.md"}));
    EXPECT_EQ(rowOf("docs/nuevo.md").data(Qt::CheckStateRole).toInt(), Qt::Checked);
    // With the index and the disk equal again, what is left is the added file, so it moves from
    // the modified to the new ones: the count goes from 1 to 2.
    EXPECT_EQ(rowOf("docs/nuevo.md").data(ChangeRows::KindTextRole), "Nuevo");
    EXPECT_EQ(view.label(Filter::New), "Nuevos (2)");
}

TEST_F(ChangesScreen, KindTableFilterAndEmptyState) {
    using K = ChangeKind;
    // One row of the table: a file and what its row must show. isNew decides which filter counts
    // the file, and checkable whether its box can be worked.
    struct Case {
        FileChange file;
        QString letter;
        QColor color;
        QString text;
        bool isNew;
        bool checkable;
    };
    // The colour does not decide the filter: a copied file is green like a new one but counts as
    // modified. A changed type reads as plain "Modificado", and so does a file with no kind at
    // all.
    const Case cases[] = {
        {changeOf("a/añadido", K::Added, {}), "N", lvGreen(), "Nuevo", true, true},
        {changeOf("a/mod", {}, K::Modified), "M", lvBlue(), "Modificado", false, true},
        {changeOf("a/borrado", {}, K::Deleted), "D", lvRed(), "Eliminado", false, true},
        {changeOf("a/renombrado", K::Renamed, {}), "R", lvBlue(), "Renombrado", false, true},
        {changeOf("a/copiado", K::Copied, {}), "C", lvGreen(), "Copiado", false, true},
        {changeOf("a/tipo", {}, K::TypeChanged), "M", lvBlue(), "Modificado", false, true},
        {changeOf("a/suelto", {}, K::Untracked), "N", lvGreen(), "Nuevo", true, true},
        {changeOf("a/conflicto", K::Modified, K::Modified, true), "!", lvRed(),
         "Conflicto (parcialmente preparado)", false, false},
        {changeOf("ninguno", {}, {}), "M", lvBlue(), "Modificado", false, true},
    };
    startModel();
    QList<FileChange> files;
    for (const Case& c : cases) files.append(c.file);
    // The status goes straight into the model, so kinds that are awkward to produce with git can
    // be tested without a repository.
    access().setStatus(statusOf(files));
    ChangesView& view = showScreen();
    EXPECT_EQ(view.header()->text(), "Cambios (9)");
    // añadido and suelto are the two new files. The other seven, the conflict included, count as
    // modified, so the two filters add up to the nine in the header.
    EXPECT_EQ(view.label(Filter::New), "Nuevos (2)");
    EXPECT_EQ(view.label(Filter::Modified), "Modificados (7)");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.path.toStdString());
        const QModelIndex index = rowOf(c.file.path);
        EXPECT_EQ(index.data(ChangeRows::KindLetterRole), c.letter);
        EXPECT_EQ(index.data(ChangeRows::KindColorRole).value<QColor>(), c.color);
        EXPECT_EQ(index.data(ChangeRows::KindTextRole), c.text);
        EXPECT_EQ(countsAsNew(c.file), c.isNew);
        // The conflicted file is the one row of the table whose box cannot be ticked.
        EXPECT_EQ(bool(index.flags() & Qt::ItemIsUserCheckable), c.checkable);
        // "a/mod" has a folder and "ninguno" has none: the role must be empty exactly when the
        // path holds no slash.
        EXPECT_EQ(index.data(ChangeRows::FolderRole).toString().isEmpty(),
                  !c.file.path.contains('/'));
    }
    // The conflicted file's box does nothing when clicked.
    clickCheckbox("a/conflicto");
    // Leaves time for a wrongly started action to begin, since there is no event to wait for when
    // nothing happens.
    testing::settle(std::chrono::milliseconds(50));
    EXPECT_FALSE(model().working());

    // "Nuevos" over only modified files: the empty state, and the header still counts them.
    access().setStatus(
        statusOf({changeOf("m1", {}, K::Modified), changeOf("m2", K::Modified, {})}));
    view.setFilter(Filter::New);
    EXPECT_EQ(view.rows()->rowCount(), 0);
    EXPECT_TRUE(view.emptyState()->isVisible());
    EXPECT_EQ(view.emptyState()->titleLabel()->text(), "Sin cambios");
    EXPECT_EQ(view.emptyState()->descriptionLabel()->text(),
              "Todo está guardado en el último commit.");
    // The header counts the files of the status and not the rows left by the filter, so it reads 2
    // over an empty list.
    EXPECT_EQ(view.header()->text(), "Cambios (2)");
    view.setFilter(Filter::Modified);
    // One file is modified on disk and the other in the index; the filter takes both.
    EXPECT_EQ(view.rows()->rowCount(), 2);
    EXPECT_FALSE(view.emptyState()->isVisible());
}

TEST_F(ChangesScreen, TheListsWidgetsDoNotGrowWithTheNumberOfFiles) {
    startModel();
    auto statusWith = [](int count) {
        QList<FileChange> files;
        for (int i = 0; i < count; ++i)
            files.append(changeOf(QString("dir/f%1.txt").arg(i), {}, ChangeKind::Modified));
        return statusOf(files);
    };
    access().setStatus(statusWith(10));
    ChangesView& view = showScreen();
    // The number of widgets inside the list with ten files is the measure for the count with
    // 5,000.
    const qsizetype few = view.fileList()->findChildren<QWidget*>().size();
    access().setStatus(statusWith(5000));
    // Pending events run first, so widgets created late by a layout or an update would be counted
    // too.
    QApplication::processEvents();
    EXPECT_EQ(view.rows()->rowCount(), 5000);
    // A widget for each row, or for each box, would add thousands here and make large changes slow
    // to show.
    EXPECT_EQ(view.fileList()->findChildren<QWidget*>().size(), few);
}

TEST_F(ChangesScreen, DiffContentAndWhenThePaneReloads) {
    const QString root =
        sandbox_.makeRepository("uno", {{"largo.txt", numberedLines(20)}, {"otro.txt", "o\n"}});
    QByteArray edited = numberedLines(20);
    edited.replace("línea 12\n", "la doce\n");
    sandbox_.writeFile(root + "/largo.txt", edited);
    sandbox_.writeFile(root + "/otro.txt", "o2\n");
    startModel();
    open(root);
    // The text scale is shared by the whole process, so it is put back to 1.0 once the measures
    // have been read; otherwise the tests that follow would run at 1.3.
    TextScale::shared().setFactor(1.3);
    ChangesView& view = showScreen();
    QList<QString> shown;  // every diff the pane showed, by path
    // An emptied pane is recorded as "-", so the list keeps the order of differences and empty
    // states.
    QObject::connect(view.diffView(), &DiffView::diffShown,
                     [&](const std::optional<FileDiff>& diff) {
                         shown.append(diff ? diff->path : QString("-"));
                     });

    view.setSelection({"largo.txt"});
    ASSERT_TRUE(waitUntil([&] { return view.diff().has_value(); }));
    DiffView* pane = view.diffView();
    EXPECT_EQ(pane->counts()->addedText(), "+1");
    // The sign is U+2212, the true minus, and not the hyphen of the keyboard; the two do not
    // compare equal.
    EXPECT_EQ(pane->counts()->removedText(), "\u22121");
    QStringList added;
    for (int row = 0; row < pane->rows()->rowCount(); ++row) {
        const QModelIndex index = pane->rows()->index(row);
        // Collects the added lines by the text a screen reader gets, which checks the line's kind,
        // its number and its content together.
        if (index.data(DiffRows::LineKindRole).toInt() == int(DiffLine::Kind::Added))
            added.append(index.data(Qt::AccessibleTextRole).toString());
    }
    EXPECT_EQ(added, QStringList{"Añadida línea 12: la doce"});
    // This width and the font size below hold for the scale of 1.3 set above; they change with the
    // factor.
    EXPECT_EQ(pane->rowDelegate()->numberColumnWidth(), 49);
    EXPECT_EQ(pane->rowDelegate()->lineFont().pixelSize(), 16);
    testing::saveScreenshot(&view, "changes-screen-diff");
    TextScale::shared().setFactor(1.0);

    // The steps run in order, each from the state the one before left. The counts are running
    // totals: a number equal to the previous one means that the step must not reload the pane.
    const struct {
        const char* what;
        std::function<void()> act;
        qsizetype diffs;  // the "changes.diff" requests sent by then
    } steps[] = {
        {"an outside edit that keeps the kinds and HEAD",
         [&] {
             // The file is still modified and unstaged and HEAD is the same, so the refresh must
             // not ask for the difference again, although the content has changed.
             sandbox_.writeFile(root + "/largo.txt", edited + "más\n");
             runTask(model().refresh());
         },
         1},
        {"staging the file", [&] { runTask(model().stage({"largo.txt"})); }, 2},
        {"an outside edit that leaves a part unstaged",
         [&] {
             // The file now has a staged and an unstaged part, so its kinds differ from those of
             // the step before and the pane asks a third time.
             sandbox_.writeFile(root + "/largo.txt", edited + "otra\n");
             runTask(model().refresh());
         },
         3},
        {"committing, the rest staying", [&] { EXPECT_TRUE(runTask(model().commit("uno"))); }, 4},
        {"staging the rest", [&] { runTask(model().stageAll()); }, 5},
        {"committing it all", [&] { EXPECT_TRUE(runTask(model().commit("dos"))); }, 5},
    };
    // The steps after this reload for a moved HEAD or a changed kind. The last commit takes the
    // file out of the status, leaving nothing to ask for, so the total stays at 5.
    for (const auto& step : steps) {
        step.act();
        // A reload's request may go out a moment after the step on a busy
        // machine; then no further one may follow.
        EXPECT_TRUE(waitUntil([&] { return sent("changes.diff").size() >= step.diffs; }))
            << step.what;
        // The wait above ends as soon as enough requests have gone out; this pause lets a surplus
        // one appear, so that the exact count means something.
        testing::settle(std::chrono::milliseconds(30));
        EXPECT_EQ(sent("changes.diff").size(), step.diffs) << step.what;
    }
    // The committed file left the status: the key is empty and so is the pane.
    ASSERT_TRUE(waitUntil([&] { return !view.diff(); }));
    EXPECT_EQ(pane->currentPage(), pane->placeholder());

    // Both files went into the last commit, as stageAll() took otro.txt along, so they are edited
    // again to bring them back into the status.
    sandbox_.writeFile(root + "/otro.txt", "o3\n");
    sandbox_.writeFile(root + "/largo.txt", "corto\n");
    runTask(model().refresh());
    view.setSelection({"otro.txt"});
    ASSERT_TRUE(waitUntil([&] { return view.diff().has_value(); }));
    view.setSelection({"otro.txt", "largo.txt"});
    // Checked without waiting: selecting a second file must empty the pane at once and not when
    // some answer arrives.
    EXPECT_FALSE(view.diff());
    EXPECT_EQ(pane->currentPage(), pane->placeholder());
    EXPECT_EQ(shown.first(), "largo.txt");
    // Emptying the pane is announced through the same signal as a difference, so "-" is the last
    // entry.
    EXPECT_EQ(shown.last(), "-");
}

// Runs the same check for the two ways in which a file stops being changed. The row, the selection
// and the pane must let go of it together, and the file that remains must still open on a click.
TEST_F(ChangesScreen, AFileThatLeavesTheStatusLeavesTheSelection) {
    const struct {
        const char* what;
        std::function<void(ChangesView&)> removeA;
    } cases[] = {
        {"discarded",
         [&](ChangesView&) {
             // discard() changes nothing on disk yet: it leaves a pending confirmation in the
             // model, and confirm() carries it out.
             runTask(model().discard({"a.txt"}));
             ASSERT_TRUE(model().pending().has_value());
             runTask(model().confirm(*model().pending()));
         }},
        {"committed",
         [&](ChangesView&) {
             runTask(model().stage({"a.txt"}));
             EXPECT_TRUE(runTask(model().commit("a")));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a repository of its own, "repo-discarded" and "repo-committed", so the
        // second does not start from what the first left.
        const QString root = sandbox_.makeRepository(QString("repo-") + c.what,
                                                     {{"a.txt", "a\n"}, {"b.txt", "b\n"}});
        sandbox_.writeFile(root + "/a.txt", "a2\n");
        sandbox_.writeFile(root + "/b.txt", "b2\n");
        // The model is started once and serves both cases; the second one opens another repository
        // in it.
        if (!model_) startModel();
        open(root);
        ChangesView& view = showScreen();
        view.setSelection({"a.txt"});
        ASSERT_TRUE(waitUntil([&] { return view.diff() && view.diff()->path == "a.txt"; }));

        c.removeA(view);
        // Waits for the row and the difference together, because the list and the pane need not
        // follow the refresh at the same moment.
        ASSERT_TRUE(waitUntil([&] { return view.rows()->rowCount() == 1 && !view.diff(); }));
        EXPECT_TRUE(view.selection().isEmpty());

        // A click on the other file shows its difference.
        const QModelIndex b = rowOf("b.txt");
        // The click goes to the viewport, which is the widget that receives the mouse in an item
        // view, at the centre of the row's rectangle.
        QTest::mouseClick(view.fileList()->viewport(), Qt::LeftButton, {},
                          view.fileList()->visualRect(b).center());
        EXPECT_EQ(view.selection(), QStringList{"b.txt"});
        ASSERT_TRUE(waitUntil([&] { return view.diff().has_value(); }));
        EXPECT_EQ(view.diff()->path, "b.txt");
        // Takes the screen down before the next round opens another repository. The reference
        // above is invalid from here on, and showScreen() builds a new screen.
        view_.reset();
    }
}

// Two requests are kept open at the same time and answered in the order they were sent. The first
// answer then arrives when its file is no longer selected, and showing it would put a.txt's lines
// under b.txt.
TEST_F(ChangesScreen, ADiffAnswerForAnEarlierSelectionIsDropped) {
    const QString root = sandbox_.makeRepository("uno", {{"a.txt", "a\n"}, {"b.txt", "b\n"}});
    sandbox_.writeFile(root + "/a.txt", "a2\n");
    sandbox_.writeFile(root + "/b.txt", "b2\n");
    startModel();
    open(root);
    ChangesView& view = showScreen();
    QStringList shown;
    QObject::connect(view.diffView(), &DiffView::diffShown,
                     [&](const std::optional<FileDiff>& diff) {
                         // Empty states are left out, since the pane may clear while the selection
                         // changes; what matters is which files were shown.
                         if (diff) shown.append(diff->path);
                     });

    sandbox_.hold("changes.diff");
    view.setSelection({"a.txt"});
    // a.txt's request must really be out before the selection moves on, or there would be no late
    // answer to drop.
    ASSERT_TRUE(waitUntil([&] { return sent("changes.diff").size() == 1; }));
    view.setSelection({"b.txt"});
    ASSERT_TRUE(waitUntil([&] { return sent("changes.diff").size() == 2; }));
    sandbox_.release();  // a's answer goes out first
    ASSERT_TRUE(waitUntil([&] { return view.diff().has_value(); }));
    // Gives a misplaced answer time to replace the right one before the pane is read.
    testing::settle(std::chrono::milliseconds(50));
    EXPECT_EQ(view.diff()->path, "b.txt");
    // The pane's final state would not reveal a.txt showing for an instant; the recorded list
    // does.
    EXPECT_EQ(shown, QStringList{"b.txt"});
}

TEST_F(ChangesScreen, DiscardIsRefusedWhileClaudeWorksAndOtherwiseWaitsForTheSheet) {
    const QString root = sandbox_.makeRepository("uno", {{"f.txt", "f\n"}});
    sandbox_.writeFile(root + "/f.txt", "cambiado\n");
    startModel();
    access().setClaudeEnabled(true);
    open(root);
    ChangesView& view = showScreen();
    view.setSelection({"f.txt"});
    // This action is kept for the whole test: it has to follow the start and the end of the chat
    // by itself, unlike a menu, which is built anew at each opening.
    QAction* discardSelected = view.commitBar()->discardSelected();

    // Opened just before the chat starts, clicked just after.
    std::unique_ptr<QMenu> menu(view.contextMenu({"f.txt"}));
    QAction* discard = menu->findChild<QAction*>("discardPaths");
    ASSERT_TRUE(discard && discard->isEnabled());
    EXPECT_TRUE(discardSelected->isEnabled());
    model().claude().insertForTesting("chat-1", model().repo()->id, true);
    EXPECT_FALSE(discardSelected->isEnabled());
    std::unique_ptr<QMenu> busyMenu(view.contextMenu({"f.txt"}));
    EXPECT_FALSE(busyMenu->findChild<QAction*>("discardPaths")->isEnabled());
    // This entry belongs to the menu built before the chat began and is still enabled, so the
    // refusal has to come from the model. That is the case a disabled entry in a new menu cannot
    // cover.
    discard->trigger();
    ASSERT_TRUE(waitUntil([&] { return model().error().has_value(); }));
    EXPECT_EQ(model().error()->kind, "REPO_BUSY");
    EXPECT_EQ(model().error()->message, kClaudeBusy);
    EXPECT_FALSE(model().error()->detail);
    // The refusal comes before the agent is asked, so not even a preview of the discard was
    // requested.
    EXPECT_TRUE(sent("preview.discard").isEmpty());

    // Without a chat: the sheet decides, and only confirming restores the file.
    model().claude().agentRestarted();
    // The refusal's error has to be cleared here, because the test ends by requiring that the
    // confirmed discard left none.
    model().setError(std::nullopt);
    EXPECT_TRUE(discardSelected->isEnabled());
    discardSelected->trigger();
    ASSERT_TRUE(waitUntil([&] { return model().pending().has_value(); }));
    EXPECT_EQ(sent("preview.discard").last().params().value("paths", Json()),
              Json::array({"f.txt"}));
    QFile file(root + "/f.txt");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // With the confirmation pending, the edit is still on disk: asking to discard has not touched
    // the file.
    EXPECT_EQ(file.readAll(), "cambiado\n");
    // Closed so that the check after confirming opens the file afresh and reads it from the start.
    file.close();
    runTask(model().confirm(*model().pending()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "f\n");
    EXPECT_FALSE(model().error());
}

TEST_F(ChangesScreen, TheContextMenuActsOnEverySelectedPath) {
    const QString root = sandbox_.makeRepository("uno", {{"a.txt", "a\n"}, {"sub/b.txt", "b\n"}});
    sandbox_.writeFile(root + "/a.txt", "a2\n");
    // One file is edited and the other deleted, so the menu's actions are also tried on a path
    // that no longer exists on disk.
    QFile::remove(root + "/sub/b.txt");
    startModel();
    open(root);
    ChangesView& view = showScreen();
    QList<QStringList> revealed;
    PlatformServices services;
    // Stands in for the system's file manager and records the paths it would have been given,
    // without opening a window.
    services.revealItems = [&](const QStringList& paths) { revealed.append(paths); };
    view.setPlatformServices(services);

    view.fileList()->selectAll();
    EXPECT_EQ(view.selection().size(), 2);
    EXPECT_FALSE(view.diff()) << "two files empty the pane";
    // Opened on a selected row: the whole selection; over nothing, no entry acts.
    EXPECT_EQ(view.contextPaths(rowOf("a.txt")), view.selection());
    // An invalid index stands for a click on empty space. The paths are then empty, and the menu
    // still has its entries, all four disabled.
    std::unique_ptr<QMenu> nothing(view.contextMenu(view.contextPaths({})));
    for (const char* entry : {"stagePaths", "unstagePaths", "revealPaths", "discardPaths"})
        EXPECT_FALSE(nothing->findChild<QAction*>(entry)->isEnabled()) << entry;
    // Opened on sub/b.txt, which is one of the two selected rows, so the entries act on both
    // files.
    std::unique_ptr<QMenu> menu(view.contextMenu(view.contextPaths(rowOf("sub/b.txt"))));
    menu->findChild<QAction*>("stagePaths")->trigger();
    ASSERT_TRUE(waitUntil([&] { return sent("changes.stage").size() == 1 && !model().working(); }));
    const Json paths = sent("changes.stage").last().params().value("paths", Json());
    // The size and a search are checked instead of the whole array, so the order in which the
    // paths are sent does not matter.
    EXPECT_EQ(paths.size(), 2u);
    EXPECT_NE(std::find(paths.begin(), paths.end(), Json("sub/b.txt")), paths.end());
    // In git's short status the first column is the index and the second the working tree. The
    // letters stand in the first, so both changes are fully staged, the deletion included.
    EXPECT_EQ(sandbox_.git(root, {"status", "--porcelain"}), "M  a.txt\nD  sub/b.txt\n");

    // This menu was built before the staging refreshed the screen, and its entries still act on
    // the paths it was given.
    menu->findChild<QAction*>("revealPaths")->trigger();
    ASSERT_EQ(revealed.size(), 1);
    QStringList expected;
    // The view works with paths relative to the repository, while the file manager needs full
    // ones, so the root is put in front.
    for (const QString& path : view.selection()) expected.append(root + "/" + path);
    EXPECT_EQ(revealed.first(), expected);

    std::unique_ptr<QMenu> unstage(view.contextMenu(view.selection()));
    unstage->findChild<QAction*>("unstagePaths")->trigger();
    ASSERT_TRUE(
        waitUntil([&] { return sent("changes.unstage").size() == 1 && !model().working(); }));
    // The letters are back in the second column: the changes have left the index and are still in
    // the working tree.
    EXPECT_EQ(sandbox_.git(root, {"status", "--porcelain"}), " M a.txt\n D sub/b.txt\n");

    // Opened on a row outside the selection: that row alone.
    view.setSelection({"a.txt"});
    // The selection is a.txt, but the menu opened on another row must not act on it.
    EXPECT_EQ(view.contextPaths(rowOf("sub/b.txt")), QStringList{"sub/b.txt"});
}

}  // namespace
}  // namespace lumvane::app

namespace lumvane::app {
namespace {

// The accessible object of a path's row, as assistive technology reaches it through the list.
QAccessibleInterface* accessibleRow(QAbstractItemView* list, const QModelIndex& index) {
    // Null when the list has no accessible object or the index is invalid, which the callers check
    // before using it. The row number serves as the child's number. The tests ask again after an
    // action instead of keeping the pointer, since the refresh may replace the rows.
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(list);
    if (!table || !index.isValid()) return nullptr;
    return table->child(index.row());
}

// Each way a keyboard or screen-reader user works a row's box includes the file, then excludes
// it again, as a click on the box does.
TEST_F(ChangesScreen, TheRowsAccessibleActionAndSpaceWorkItsBox) {
    // Each way is run twice on the same row, so one function must both include and exclude the
    // file. The functions return nothing, which lets them use ASSERT.
    const struct {
        const char* way;
        std::function<void(QAbstractItemView*, const QModelIndex&)> act;
    } ways[] = {
        {"accessible action",
         [](QAbstractItemView* list, const QModelIndex& index) {
             QAccessibleInterface* row = accessibleRow(list, index);
             ASSERT_NE(row, nullptr);
             ASSERT_NE(row->actionInterface(), nullptr);
             // value(0) gives an empty string when the row offers no action, so the comparison
             // fails cleanly instead of reading past the list.
             EXPECT_EQ(row->actionInterface()->actionNames().value(0),
                       QAccessibleActionInterface::toggleAction());
             row->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
         }},
        {"Space on the selected row",
         [](QAbstractItemView* list, const QModelIndex& index) {
             list->setFocus();
             // Making the row current through the view also selects it, which is the difference
             // from reaching it by Tab.
             list->setCurrentIndex(index);
             QTest::keyClick(list, Qt::Key_Space);
         }},
    };
    const QString root = sandbox_.makeRepository("uno", {{"a.txt", "a\n"}});
    sandbox_.writeFile(root + "/a.txt", "a2\n");
    startModel();
    open(root);
    ChangesView& view = showScreen();
    QAbstractItemView* list = view.fileList();
    // The requests sent add up over both ways, so the counters do too: the second way waits for
    // the second stage and the second unstage.
    int stages = 0;
    int unstages = 0;
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        QAccessibleInterface* row = accessibleRow(list, rowOf("a.txt"));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->role(), QAccessible::ListItem);
        EXPECT_EQ(row->text(QAccessible::Name), "a.txt, Modificado");
        EXPECT_TRUE(row->state().checkable);
        // Holds for the second way too, because the first one ends with the file out of the index
        // again.
        EXPECT_FALSE(row->state().checked);

        way.act(list, rowOf("a.txt"));
        ++stages;
        ASSERT_TRUE(waitUntil([&] {
            return sent("changes.stage").size() == stages && !model().working();
        })) << "the file goes into the commit";
        EXPECT_EQ(sandbox_.git(root, {"status", "--porcelain"}), "M  a.txt\n");
        // The tick must be readable by assistive technology and not merely drawn, so it is read
        // from the row's accessible state.
        EXPECT_TRUE(accessibleRow(list, rowOf("a.txt"))->state().checked);

        way.act(list, rowOf("a.txt"));
        ++unstages;
        ASSERT_TRUE(waitUntil([&] {
            return sent("changes.unstage").size() == unstages && !model().working();
        })) << "and out again";
        EXPECT_EQ(sandbox_.git(root, {"status", "--porcelain"}), " M a.txt\n");
        EXPECT_FALSE(accessibleRow(list, rowOf("a.txt"))->state().checked);
    }
}

}  // namespace
}  // namespace lumvane::app

namespace lumvane::app {
namespace {

// The first Space on a row reached by Tab ticks it, as on a row reached by Down: Tab makes the
// row current without selecting it, and Space selects it and works its box at once.
TEST_F(ChangesScreen, TheFirstSpaceOnARowReachedByTabTicksIt) {
    const QString root = sandbox_.makeRepository("uno", {{"a.txt", "a\n"}, {"b.txt", "b\n"}});
    sandbox_.writeFile(root + "/a.txt", "a2\n");
    sandbox_.writeFile(root + "/b.txt", "b2\n");
    startModel();
    open(root);
    ChangesView& view = showScreen();
    QAbstractItemView* list = view.fileList();
    // Keyboard focus goes to the widgets of the active window, so without this the Tab below might
    // never reach the list.
    QApplication::setActiveWindow(&view);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    // Tab from the control before the list, as the keyboard reaches it.
    QWidget* before = list->previousInFocusChain();
    // Walks back along the focus chain past what Tab would skip: widgets without Tab focus, hidden
    // ones and disabled ones. Coming round to the list itself ends the walk, and the check below
    // then fails the test.
    while (before != list && (!(before->focusPolicy() & Qt::TabFocus) || !before->isVisible() ||
                              !before->isEnabled()))
        before = before->previousInFocusChain();
    ASSERT_NE(before, list);
    before->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return before->hasFocus(); }));
    QTest::keyClick(before, Qt::Key_Tab);
    ASSERT_TRUE(waitUntil([&] { return list->hasFocus(); }));
    const QModelIndex reached = list->currentIndex();
    ASSERT_TRUE(reached.isValid());
    // The test does not assume which of the two rows Tab makes current; it keeps the path and
    // compares with that from here on.
    const QString path = reached.data(ChangeRows::PathRole).toString();
    ASSERT_FALSE(list->selectionModel()->isSelected(reached)) << "Tab selects nothing by itself";

    QTest::keyClick(list, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return sent("changes.stage").size() == 1 && !model().working(); }))
        << "the first Space ticks the row";
    // The staged names are exactly this one path, so the other file was left alone.
    EXPECT_EQ(sandbox_.git(root, {"diff", "--cached", "--name-only"}), path + "\n");
    EXPECT_EQ(view.selection(), QStringList{path});
    EXPECT_EQ(list->currentIndex().data(ChangeRows::PathRole).toString(), path);
    EXPECT_TRUE(accessibleRow(list, list->currentIndex())->state().checked);

    // The second Space works the box again, as on any selected row.
    QTest::keyClick(list, Qt::Key_Space);
    ASSERT_TRUE(
        waitUntil([&] { return sent("changes.unstage").size() == 1 && !model().working(); }));
    EXPECT_EQ(sandbox_.git(root, {"diff", "--cached", "--name-only"}), "");

    // A row made current with Ctrl and an arrow joins the rows already selected, as Qt's own
    // Space has it, and is ticked.
    ASSERT_EQ(view.selection(), QStringList{path});
    // Moves towards the row that exists: down from the first, up from the second. With Ctrl held
    // the arrow moves the current row and leaves the selection as it was.
    QTest::keyClick(list, reached.row() == 0 ? Qt::Key_Down : Qt::Key_Up, Qt::ControlModifier);
    const QModelIndex other = list->currentIndex();
    ASSERT_NE(other.data(ChangeRows::PathRole).toString(), path);
    ASSERT_FALSE(list->selectionModel()->isSelected(other));
    QTest::keyClick(list, Qt::Key_Space);
    // Two in total: the first Space's request and this one.
    ASSERT_TRUE(waitUntil([&] { return sent("changes.stage").size() == 2 && !model().working(); }));
    QStringList both = view.selection();
    // Sorted because the order of the selected paths depends on which row Tab reached first.
    both.sort();
    EXPECT_EQ(both, QStringList({"a.txt", "b.txt"}));
}

// Space on the focused row works its box once, and the refresh that follows leaves the keyboard
// on that row, still selected and focused, so the next Space works it again.
TEST_F(ChangesScreen, SpaceKeepsTheFocusedRowAcrossTheRefresh) {
    // Three changed files with b.txt in the middle, so a focus that slipped to the row above or
    // below, or back to the top, would be noticed.
    const QString root =
        sandbox_.makeRepository("dos", {{"a.txt", "a\n"}, {"b.txt", "b\n"}, {"c.txt", "c\n"}});
    sandbox_.writeFile(root + "/a.txt", "a2\n");
    sandbox_.writeFile(root + "/b.txt", "b2\n");
    sandbox_.writeFile(root + "/c.txt", "c2\n");
    startModel();
    open(root);
    ChangesView& view = showScreen();
    QAbstractItemView* list = view.fileList();
    list->setFocus();
    ASSERT_TRUE(waitUntil([&] { return list->hasFocus(); }));
    list->setCurrentIndex(rowOf("b.txt"));
    ASSERT_EQ(view.selection(), QStringList{"b.txt"});

    // Three presses on the same row: in, out and in again. a.txt and c.txt keep their letter in
    // the second column throughout, which shows that the other rows are not touched.
    const struct {
        const char* method;
        const char* status;
    } presses[] = {{"changes.stage", " M a.txt\nM  b.txt\n M c.txt\n"},
                   {"changes.unstage", " M a.txt\n M b.txt\n M c.txt\n"},
                   {"changes.stage", " M a.txt\nM  b.txt\n M c.txt\n"}};
    qsizetype requests = 0;
    for (const auto& press : presses) {
        SCOPED_TRACE(press.method);
        // The count so far for this press's kind of request, as "changes.stage" comes up twice in
        // the table.
        const qsizetype before = sent(press.method).size();
        QTest::keyClick(list, Qt::Key_Space);
        ++requests;
        ASSERT_TRUE(waitUntil(
            [&] { return sent(press.method).size() == before + 1 && !model().working(); }));
        testing::settle(std::chrono::milliseconds(50));
        // Both kinds are added up, so a press handled twice, which would stage the file and take
        // it out again, cannot pass as one.
        EXPECT_EQ(sent("changes.stage").size() + sent("changes.unstage").size(), requests)
            << "one press, one request";
        EXPECT_EQ(sandbox_.git(root, {"status", "--porcelain"}), press.status);
        EXPECT_TRUE(list->hasFocus());
        // A refresh that rebuilt the list without restoring the current row would leave an invalid
        // index, and the next Space would have nothing to work on.
        ASSERT_TRUE(list->currentIndex().isValid()) << "the keyboard lost its row";
        EXPECT_EQ(list->currentIndex().data(ChangeRows::PathRole).toString(), "b.txt");
        EXPECT_TRUE(list->selectionModel()->isSelected(list->currentIndex()));
        EXPECT_EQ(view.selection(), QStringList{"b.txt"});
        // The accessible row is fetched after the refresh and must report the same focus and
        // selection as the list, or a screen reader would lose the place.
        QAccessibleInterface* row = accessibleRow(list, list->currentIndex());
        ASSERT_NE(row, nullptr);
        EXPECT_TRUE(row->state().focused);
        EXPECT_TRUE(row->state().selected);
    }
}

}  // namespace
}  // namespace lumvane::app
