// The conflicts screen inside the main window: a merge started on the branches screen that
// stops on a conflict brings it up and ends resolved and completed, and a save the engine refuses
// shows the engine's message in the window's alert while the resolver stays open with what was
// typed.
#include "Lumvane/UI/Look/IconMenu.h"
#include "Lumvane/UI/Look/MenuPicker.h"
#include "Lumvane/UI/Repository/BranchesView.h"
#include "Lumvane/UI/Repository/ConflictResolverSheet.h"
#include "Lumvane/UI/Repository/ConflictsView.h"
#include "Lumvane/UI/Window/AppActivity.h"
#include "Lumvane/UI/Window/LumvaneApp.h"
#include "Lumvane/UI/Window/MainWindow.h"
#include "Lumvane/UI/Window/PreviewSheet.h"
#include "apptesting/DesktopServices.h"
#include "apptesting/EventLoop.h"
#include "apptesting/GuiTest.h"
#include "apptesting/Sandbox.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>

namespace lumvane::app {
namespace {

using testing::runTask;
using testing::waitUntil;

// `main` and `feat` change the same line of saludo.txt; the window shows the open repository.
class ConflictsInWindow : public ::testing::Test {
  protected:
    // Brings up a whole application with one window and opens the conflicting repository, which
    // has no merge under way yet; each test starts its own. A fatal failure here keeps the test
    // body from running.
    void SetUp() override {
        root_ = sandbox_.makeConflictingRepository("repo");

        app_.emplace(LumvaneAppOptions{testing::noServices(), &activity_, WindowOptions{}});
        window_ = app_->newWindow();
        window_->resize(1000, 680);
        testing::showAndSettle(window_);
        // The greeting from the engine and the recent list come first, so that the start-up work
        // does not mix with the opening below.
        ASSERT_TRUE(waitUntil([&] { return model().hello() && model().recentsLoaded(); }));
        runTask(model().open(root_));
        ASSERT_TRUE(waitUntil([&] { return model().repo() && !model().working(); }));
    }

    AppModel& model() { return app_->model(); }

    // Waits for the window to turn to the conflicts screen by itself and returns its view, or null
    // when the pane holds something else, which is why callers assert the result.
    ConflictsView* conflictsScreen() {
        EXPECT_TRUE(waitUntil([&] { return window_->detailScreen() == DetailScreen::Conflicts; }));
        return qobject_cast<ConflictsView*>(window_->detailPane()->content());
    }

    // Asks Git directly which paths are still unmerged, one per line, so the answer does not
    // depend on what the model believes. Empty once every conflict is resolved.
    QString unmerged() const {
        return sandbox_.git(root_, {"diff", "--name-only", "--diff-filter=U"}).trimmed();
    }

    // The order matters: members are destroyed from last to first, so app_ goes before the
    // activity_ it points to, and the sandbox outlives both.
    testing::Sandbox sandbox_;
    QString root_;
    ManualActivity activity_{true};
    std::optional<LumvaneApp> app_;
    // Set in SetUp from what newWindow() returns; the fixture does not delete it.
    MainWindow* window_ = nullptr;
};

// The whole way by clicks: the branch's menu, the preview, the resolver and its confirmation, and
// the button that completes the merge.
TEST_F(ConflictsInWindow, AMergeFromTheBranchesScreenIsResolvedAndCompleted) {
    model().setScreen(Screen::Branches);
    ASSERT_TRUE(waitUntil([&] { return window_->detailScreen() == DetailScreen::Branches; }));
    auto* branches = qobject_cast<BranchesView*>(window_->detailPane()->content());
    ASSERT_TRUE(branches);
    // The screen can be up before its branches are read, so the row is waited for.
    ASSERT_TRUE(waitUntil([&] { return branches->row("l/feat") != nullptr; }));
    QAction* merge = nullptr;
    for (QAction* action : branches->row("l/feat")->actions()->items()->actions()) {
        if (action->text() == "Fusionar en main…") merge = action;
    }
    ASSERT_TRUE(merge);
    merge->trigger();
    ASSERT_TRUE(waitUntil([&] { return window_->previewSheet() != nullptr; }));
    // The menu action only brought up the preview; the merge runs from this button.
    window_->previewSheet()->confirmButton()->click();

    ConflictsView* view = conflictsScreen();
    ASSERT_TRUE(view);
    EXPECT_TRUE(waitUntil(
        [&] { return model().announcer().texts().contains("Hay 1 archivo(s) en conflicto"); }));
    ASSERT_TRUE(waitUntil([&] { return view->resolveButtons().size() == 1; }));
    EXPECT_EQ(view->title()->text(), "Conflictos (1)");
    EXPECT_TRUE(view->resolveButtons().first()->isVisible());
    testing::saveScreenshot(window_, "conflicts-window");

    view->resolveButtons().first()->click();
    ConflictResolverSheet* sheet = view->resolver();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->parentWidget(), window_);
    // The pickers and the marker warning are used only once the file's text has been loaded into
    // the sheet.
    ASSERT_TRUE(waitUntil([&] { return sheet->body() == ConflictResolverSheet::Body::text; }));
    EXPECT_TRUE(sheet->markerWarning()->isVisible());
    // Taking one side replaces the marked block, so no conflict markers remain and the warning
    // must go.
    sheet->conflictPickers().first()->setSelection(int(ConflictResolverSheet::Choice::ours));
    EXPECT_FALSE(sheet->markerWarning()->isVisible());
    sheet->resolveButton()->click();
    // Saving takes two steps: the resolve button opens a dialog, and its own button sends the
    // text.
    sheet->confirmDialog()->findChild<QPushButton*>("confirmSave")->click();
    ASSERT_TRUE(waitUntil([&] { return !view->resolver(); }));
    EXPECT_EQ(unmerged(), "");

    ASSERT_TRUE(waitUntil([&] { return view->completeButton()->isEnabled(); }));
    view->completeButton()->click();
    // The list of conflicts may be empty since the file was resolved, so merging() is the
    // condition that tells that the merge has been completed.
    ASSERT_TRUE(waitUntil(
        [&] { return model().conflicts().isEmpty() && !model().working() && !view->merging(); }));
    // `rev-list --parents` prints the commit and then its parents on one line: 3 words for a
    // merge, 2 for an ordinary commit.
    EXPECT_EQ(sandbox_.git(root_, {"rev-list", "--parents", "-n", "1", "HEAD"}).split(' ').size(),
              3)
        << "a merge commit with two parents";
    auto* empty = view->findChild<QWidget*>("noConflicts");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_FALSE(window_->alert());
}

// The conflict disappears behind the resolver's back, so the engine turns the save down. The sheet
// must then stay open with the typed text, so that nothing the user wrote is lost.
TEST_F(ConflictsInWindow, ARefusedSaveShowsTheEngineMessageOverTheOpenResolver) {
    ASSERT_TRUE(runTask(model().merge("feat")));
    ASSERT_TRUE(model().pending());
    // merge() only prepares the preview kept in pending(); confirm() carries it out.
    runTask(model().confirm(*model().pending()));
    ConflictsView* view = conflictsScreen();
    ASSERT_TRUE(view);

    view->resolveButtons().first()->click();
    ConflictResolverSheet* sheet = view->resolver();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(waitUntil([&] { return sheet->body() == ConflictResolverSheet::Body::text; }));
    sheet->conflictPickers().first()->setSelection(int(ConflictResolverSheet::Choice::ours));
    // Blocks count from 0, so this is the second line. The cursor starts at its beginning, and
    // moving to its end with the anchor kept selects the line without its line break; the
    // insertion replaces just that, giving "hola\nmundo entero\n".
    QTextCursor cursor(sheet->editor()->document()->findBlockByNumber(1));
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    cursor.insertText("mundo entero");
    // Marked resolved from outside meanwhile.
    sandbox_.git(root_, {"add", "saludo.txt"});
    sheet->resolveButton()->click();
    sheet->confirmDialog()->findChild<QPushButton*>("confirmSave")->click();
    ASSERT_TRUE(waitUntil([&] { return window_->alert() && window_->alert()->isVisible(); }));
    const auto resolves = sandbox_.log().requests("conflict.resolve");
    ASSERT_EQ(resolves.size(), 1);
    // The alert is compared with the answer in the log, so the test holds whatever words the
    // engine chooses, as long as they arrive unchanged.
    const auto answer = sandbox_.log().answerTo(resolves.first().id());
    ASSERT_TRUE(answer && answer->contains("error"));
    EXPECT_EQ(window_->alert()->error().message,
              QString::fromStdString((*answer)["error"].value("message", "")));
    EXPECT_TRUE(view->resolver());
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->text(), "hola\nmundo entero\n");
    testing::saveScreenshot(window_->alert(), "conflict-resolver-refused-save");
}

// "Completar fusión" pressed from the keyboard keeps the keyboard on the conflicts screen: it
// never lands on the sidebar or the toolbar while the merge is completed, and rests on the
// screen once the button has gone.
TEST_F(ConflictsInWindow, CompletingTheMergeKeepsTheKeyboardOnTheScreen) {
    // The merge is started through the model, because this test is only about what happens to the
    // focus afterwards.
    ASSERT_TRUE(runTask(model().merge("feat")));
    ASSERT_TRUE(model().pending());
    runTask(model().confirm(*model().pending()));
    ConflictsView* view = conflictsScreen();
    ASSERT_TRUE(view);
    // Resolved on disk and in the index without the resolver; the refresh is what lets the model
    // see it and the button become enabled.
    sandbox_.writeFile(root_ + "/saludo.txt", "hola\ntierra\n");
    sandbox_.git(root_, {"add", "saludo.txt"});
    runTask(model().refresh());
    QPushButton* complete = view->completeButton();
    ASSERT_TRUE(waitUntil([&] { return complete->isEnabled() && complete->isVisible(); }));
    // The merge's confirmation sheet has gone: the window is the active one again.
    ASSERT_TRUE(waitUntil([&] { return !window_->previewSheet(); }));
    // hasFocus() is true only in the active window, so the window is activated before the button
    // is given the focus.
    QApplication::setActiveWindow(window_);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_));
    complete->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return complete->hasFocus(); }));

    QWidget* screen = window_->detailPane();
    QStringList outside;
    // Every focus change is recorded, not just the last one, so even a brief stop on the sidebar
    // or the toolbar shows up. A null `now` means that nothing has the focus for the moment, and
    // it is let through.
    const auto watch =
        QObject::connect(qApp, &QApplication::focusChanged, screen, [&](QWidget*, QWidget* now) {
            if (now && now != screen && !screen->isAncestorOf(now))
                outside << QString::fromLatin1(now->metaObject()->className()) + ' ' +
                               now->accessibleName();
        });
    QTest::keyClick(complete, Qt::Key_Space);
    ASSERT_TRUE(waitUntil(
        [&] { return model().conflicts().isEmpty() && !model().working() && !view->merging(); }));
    // Leaves time for focus changes that are still queued when the merge ends.
    testing::settle(std::chrono::milliseconds(50));
    // The lambda writes to the local `outside`, while the connection would last as long as the
    // pane; cut here, it cannot run once the test has returned.
    QObject::disconnect(watch);
    EXPECT_EQ(outside, QStringList());
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_TRUE(view->isAncestorOf(focused)) << focused->metaObject()->className();
}

}  // namespace
}  // namespace lumvane::app
