// The sheets of risky actions inside the main window, over real repositories: each confirmation
// opens on «Cancelar», Enter on a focused «Cancelar» cancels and changes nothing, as a keyboard or
// screen-reader user expects of the button they hear, and the push sheet names its remote.
#include "Lumvane/UI/Code/CommitAllSheet.h"
#include "Lumvane/UI/Look/ElidedLabel.h"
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

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <functional>

namespace lumvane::app {
namespace {

using testing::runTask;
using testing::waitUntil;

// A remote with two commits; "atras" has only the first (a pull brings the second), "adelante"
// has both plus one of its own and a branch "rama" (a push and a merge have work to do),
// "cambios" has an edited file, and "conflicto" two branches that change one line.
class RiskySheets : public ::testing::Test {
  protected:
    void SetUp() override {
        origin_ = sandbox_.folder("origen.git");
        sandbox_.git(origin_, {"init", "-q", "--bare", "-b", "main"});
        const QString seed = sandbox_.makeRepository("semilla", {{"a.txt", "uno\n"}});
        sandbox_.git(seed, {"remote", "add", "origin", origin_});
        sandbox_.git(seed, {"push", "-q", "origin", "main"});
        const QString clones = sandbox_.folder("clones");
        sandbox_.git(clones, {"clone", "-q", origin_, "atras"});
        sandbox_.writeFile(seed + "/b.txt", "dos\n");
        sandbox_.git(seed, {"add", "b.txt"});
        sandbox_.git(seed, {"commit", "-q", "-m", "dos"});
        sandbox_.git(seed, {"push", "-q", "origin", "main"});
        for (const char* name : {"adelante", "cambios"})
            sandbox_.git(clones, {"clone", "-q", origin_, name});
        const QString ahead = clones + "/adelante";
        sandbox_.git(ahead, {"switch", "-q", "-c", "rama"});
        sandbox_.writeFile(ahead + "/c.txt", "rama\n");
        sandbox_.git(ahead, {"add", "c.txt"});
        sandbox_.git(ahead, {"commit", "-q", "-m", "rama"});
        sandbox_.git(ahead, {"switch", "-q", "main"});
        sandbox_.writeFile(ahead + "/d.txt", "mío\n");
        sandbox_.git(ahead, {"add", "d.txt"});
        sandbox_.git(ahead, {"commit", "-q", "-m", "mío"});
        sandbox_.writeFile(clones + "/cambios/a.txt", "editado\n");

        sandbox_.makeConflictingRepository("conflicto");

        app_.emplace(LumvaneAppOptions{testing::noServices(), &activity_, WindowOptions{}});
        window_ = app_->newWindow();
        testing::showAndSettle(window_);
        ASSERT_TRUE(waitUntil([&] { return model().hello() && model().recentsLoaded(); }));
    }

    AppModel& model() { return app_->model(); }

    void openRepository(const QString& root) {
        runTask(model().open(root));
        ASSERT_TRUE(waitUntil([&] { return model().repo() && !model().working(); }));
    }

    // What a cancelled action must leave as it was: the commit, the work tree, a merge under
    // way and the remote's branch.
    QString state(const QString& root) const {
        QString state = sandbox_.git(root, {"rev-parse", "HEAD"}) +
                        sandbox_.git(root, {"status", "--porcelain"}) +
                        sandbox_.git(origin_, {"rev-parse", "main"});
        if (QFileInfo::exists(root + "/.git/MERGE_HEAD")) state += "merging";
        return state;
    }

    PreviewSheet* previewShown() {
        EXPECT_TRUE(waitUntil([&] { return window_->previewSheet() != nullptr; }));
        PreviewSheet* sheet = window_->previewSheet();
        if (sheet && sheet->acknowledgement()) sheet->acknowledgement()->setChecked(true);
        return sheet;
    }

    testing::Sandbox sandbox_;
    QString origin_;
    ManualActivity activity_{true};
    std::optional<LumvaneApp> app_;
    MainWindow* window_ = nullptr;
};

// The sheet of each risky action with its confirmation enabled, the focus on «Cancelar» (where
// every confirmation opens; the commit-all sheet opens on its message) and Enter pressed there:
// the sheet closes, the action's request is never sent, and the repository and its remote are
// as they were.
TEST_F(RiskySheets, EnterOnAFocusedCancelCancels) {
    const QString clones = sandbox_.root() + "/work/clones";
    const QString conflict = sandbox_.root() + "/work/conflicto";
    std::unique_ptr<CommitAllSheet> commitAll;
    const struct {
        const char* what;
        QString root;
        QString action;  // the request a confirmation sends
        std::function<QDialog*()> show;
        bool opensOnCancel = true;
    } cases[] = {
        {"merge", clones + "/adelante", "branch.merge",
         [&]() -> QDialog* {
             model().merge("rama");
             return previewShown();
         }},
        {"pull", clones + "/atras", "remote.pull",
         [&]() -> QDialog* {
             model().pull();
             return previewShown();
         }},
        {"push", clones + "/adelante", "remote.push",
         [&]() -> QDialog* {
             model().push();
             return previewShown();
         }},
        {"discard", clones + "/cambios", "changes.discard",
         [&]() -> QDialog* {
             model().discard({"a.txt"});
             return previewShown();
         }},
        {"abort", conflict, "conflict.abort",
         [&]() -> QDialog* {
             model().merge("feat");
             PreviewSheet* merge = previewShown();
             if (!merge) return nullptr;
             merge->confirmButton()->click();
             if (!waitUntil([&] {
                     return window_->detailScreen() == DetailScreen::Conflicts &&
                            !model().working();
                 }))
                 return nullptr;
             auto* view = qobject_cast<ConflictsView*>(window_->detailPane()->content());
             if (!view) return nullptr;
             waitUntil([&] { return view->abortButton()->isEnabled(); });
             view->abortButton()->click();
             return view->abortDialog();
         }},
        {"commit-all", clones + "/cambios", "commit.create",
         [&]() -> QDialog* {
             commitAll = std::make_unique<CommitAllSheet>(model(), window_);
             commitAll->setMessage("Todo junto");
             commitAll->open();
             return commitAll.get();
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        openRepository(c.root);
        QDialog* sheet = c.show();
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(waitUntil([&] { return sheet->isVisible() && !model().working(); }));
        QPushButton* cancel = nullptr;
        for (QPushButton* button : sheet->findChildren<QPushButton*>())
            if (button->text() == "Cancelar") cancel = button;
        ASSERT_NE(cancel, nullptr);
        const QString before = state(c.root);
        const auto sentBefore = sandbox_.log().requests(c.action).size();
        QPointer<QDialog> watched(sheet);

        // The sheet has the keyboard, as the window manager gives it to a sheet it shows.
        QApplication::setActiveWindow(sheet);
        ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
        if (c.opensOnCancel) {
            EXPECT_EQ(QApplication::focusWidget(), cancel) << "opens elsewhere";
        } else {
            EXPECT_TRUE(qobject_cast<QPlainTextEdit*>(QApplication::focusWidget()));
        }
        cancel->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), cancel);
        QTest::keyClick(cancel, Qt::Key_Return);

        EXPECT_TRUE(waitUntil([&] { return !watched || !watched->isVisible(); }))
            << "the sheet stays open";
        testing::settle(std::chrono::milliseconds(100));
        ASSERT_TRUE(waitUntil([&] { return !model().working(); }));
        EXPECT_EQ(sandbox_.log().requests(c.action).size(), sentBefore);
        EXPECT_EQ(state(c.root), before);
        EXPECT_FALSE(model().pending().has_value());
    }
}

}  // namespace
}  // namespace lumvane::app

namespace lumvane::app {
namespace {

// The push sheet names the remote the push goes to: the upstream's, or for a branch never
// pushed the one the engine picks («origin» of two), its user part hidden.
TEST_F(RiskySheets, ThePushSheetNamesTheRemote) {
    const QString fresh = sandbox_.makeRepository("nuevo", {{"a.txt", "uno\n"}});
    sandbox_.git(fresh, {"remote", "add", "copia", "/srv/copia.git"});
    sandbox_.git(fresh, {"remote", "add", "origin", "https://ana:s3cret@example.invalid/r.git"});
    const struct {
        QString root;
        QString said;
    } cases[] = {
        {sandbox_.root() + "/work/clones/adelante", "Se enviarán a origin (" + origin_ + ")"},
        {fresh, "Se enviarán a origin (https://***@example.invalid/r.git)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.root.toStdString());
        openRepository(c.root);
        model().push();
        PreviewSheet* sheet = previewShown();
        ASSERT_NE(sheet, nullptr);
        ASSERT_NE(sheet->destinationLabel(), nullptr);
        EXPECT_EQ(sheet->destinationLabel()->text(), c.said);
        sheet->cancelButton()->click();
        ASSERT_TRUE(waitUntil([&] { return !model().pending() && !model().working(); }));
    }
    EXPECT_TRUE(sandbox_.log().requests("remote.push").isEmpty());
}

}  // namespace
}  // namespace lumvane::app
