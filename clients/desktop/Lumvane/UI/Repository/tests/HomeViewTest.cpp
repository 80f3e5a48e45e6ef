// The home screen over a real repository: how many changes and commits it lists, which quick
// actions it offers, the merge warning, the header's path and the sizes that follow the text.

#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/Symbols.h"
#include "Lumvane/UI/Look/TextScale.h"
#include "Lumvane/UI/Parts/PublishButton.h"
#include "Lumvane/UI/Repository/HomeView.h"
#include "ScreensFixture.h"
#include "UnrelatedBranch.h"

namespace lumvane::app {
namespace {

using testing::runTask;
using testing::waitUntil;

// The tests bring the page to a state in two ways: a real repository made in the sandbox and
// opened, or a status, repo or working flag put straight into the model through access(). The
// helpers count only what is visible, so a widget that is kept but hidden is treated like one that
// was never made.
class Home : public ScreensTest {
  protected:
    // Each call builds a new page over the same model. Ownership goes to the fixture, so a test
    // holds only a reference, which must not be used after the page is replaced or reset.
    HomeView& showHome() { return show(std::make_unique<HomeView>(model(), PlatformServices{})); }

    // The subjects of the "Últimos commits" rows, top to bottom.
    static QStringList commitSubjects(QWidget* root) {
        QCoreApplication::processEvents();
        QStringList subjects;
        // The row's accessible name begins with the subject, and section() keeps what comes before
        // the first ". ". The dot in "cambio de c4.txt" has no space after it, so that subject
        // comes out whole; a subject that contained ". " would be cut short.
        for (QWidget* row : root->findChildren<QWidget*>("recentCommit"))
            if (row->isVisibleTo(root)) subjects << row->accessibleName().section(". ", 0, 0);
        return subjects;
    }

    // Widgets added to a shown page appear once queued events have run.
    static int visibleCount(QWidget* root, const QString& objectName) {
        QCoreApplication::processEvents();
        int count = 0;
        for (QWidget* widget : root->findChildren<QWidget*>(objectName))
            if (widget->isVisibleTo(root)) ++count;
        return count;
    }
};

TEST_F(Home, ListsAtMostFiveChangesAndFourCommitsAndOffersTheRightQuickActions) {
    const QString root = sandbox_.makeRepository("casa", {{"a.txt", "a\n"}});
    // With the commit makeRepository leaves, these four make five, one more than the page lists.
    // The six files after them stay uncommitted, one more than the limit of five changes.
    for (int i = 1; i <= 4; ++i) commitFile(root, QString("c%1.txt").arg(i), "c\n");
    for (int i = 1; i <= 6; ++i) sandbox_.writeFile(root + QString("/n%1.txt").arg(i), "n\n");
    startModel();
    open(root);
    ASSERT_EQ(model().status()->files.size(), 6);
    ASSERT_GE(model().history().size(), 5);
    HomeView& view = showHome();

    // Six changed files: five rows and the link naming six; five commits: four rows.
    EXPECT_EQ(visibleCount(&view, "recentChange"), 5);
    auto* all = awaitChild<QPushButton>(&view, "seeAllChanges");
    ASSERT_TRUE(all);
    EXPECT_EQ(all->text(), "Ver los 6 cambios");
    EXPECT_EQ(visibleCount(&view, "recentCommit"), 4);
    // Dividers go between rows only: four rows have three, with none after the last.
    EXPECT_EQ(visibleCount(awaitChild<QWidget>(&view, "lastCommits"), "homeDivider"), 3);
    EXPECT_TRUE(testing::findByAccessibleName(&view, "Cambios pendientes: 6"));

    // No remote: publishing instead of pushing; no upstream: no pulling.
    auto* publish = awaitChild<PublishButton>(&view, "publishButton");
    ASSERT_TRUE(publish);
    EXPECT_EQ(publish->text(), "Publicar en GitHub…");
    EXPECT_FALSE(buttonWithText(&view, "Enviar cambios (Push)"));
    EXPECT_FALSE(buttonWithText(&view, "Traer cambios (Pull)")->isEnabled());
    testing::saveScreenshot(&view, "home");

    // The link has to be clicked before the status with five files is set below, because that
    // status takes it away. The click changes the model's screen, while the same page stays in use
    // for the rest of the test.
    QTest::mouseClick(all, Qt::LeftButton);
    EXPECT_EQ(model().screen(), Screen::Changes);

    // Exactly five files: five rows and no link.
    RepoStatus five = *model().status();
    // This is a copy, so the model and the page keep the six files until setStatus() hands over
    // the changed status. No file on disk is touched.
    five.files = five.files.mid(0, 5);
    five.ahead = 2;
    access().setStatus(five);
    EXPECT_EQ(visibleCount(&view, "recentChange"), 5);
    EXPECT_EQ(visibleCount(&view, "seeAllChanges"), 0);
    EXPECT_TRUE(testing::findByAccessibleName(&view, "Por subir: 2"));

    // A remote without upstream: pushing is offered, pulling still is not.
    sandbox_.git(root, {"remote", "add", "origin", bare("r")});
    // The remote was added with git behind the model's back, so the page can only learn of it
    // through a refresh. Nothing was pushed, which is why there is still no upstream to pull from.
    runTask(model().refresh());
    QCoreApplication::processEvents();
    auto* push = buttonWithText(&view, "Enviar cambios (Push)");
    ASSERT_TRUE(push);
    EXPECT_TRUE(push->isEnabled());
    EXPECT_FALSE(visibleChild<PublishButton>(&view, "publishButton"));
    EXPECT_FALSE(buttonWithText(&view, "Traer cambios (Pull)")->isEnabled());

    // A running action disables the quick actions but not the counters.
    access().setWorking(true);
    // isEnabledTo() also sees a disabled container between the button and the page, but it leaves
    // out the state of the page itself. The counter below is checked with the stricter
    // isEnabled(), which takes every ancestor into account.
    EXPECT_FALSE(buttonWithText(&view, "Enviar cambios (Push)")->isEnabledTo(&view));
    EXPECT_TRUE(awaitChild<QAbstractButton>(&view, "stat:Por subir")->isEnabled());
    // Ended before the clicks below, since a disabled button ignores the mouse.
    access().setWorking(false);

    // The sheets.
    QTest::mouseClick(buttonWithText(&view, "Crear rama"), Qt::LeftButton);
    EXPECT_TRUE(view.showNewBranch());
    view.setShowNewBranch(false);
    QTest::mouseClick(awaitChild<QPushButton>(&view, "askAI"), Qt::LeftButton);
    EXPECT_TRUE(view.showAI());
    view.setShowAI(false);
}

// Fills only what the walk along first parents is tested with: sha, parents in order and refs.
// Everything else in the row keeps its default.
GraphRow graphRow(QString sha, QStringList parents, QStringList refs = {}) {
    GraphRow row;
    row.commit.sha = std::move(sha);
    row.commit.parents = std::move(parents);
    row.commit.refs = std::move(refs);
    return row;
}

// Needs no model or page, as currentBranchCommits() works on the rows it is given. From m3 it goes
// to m2, the first of its two parents, and then to m1. Four were asked for and three come back:
// reaching a root ends the list and is no failure.
TEST(HomeCommits, FirstParentsFromTheRowMarkedAsHead) {
    // t1–t2 an unrelated newer branch; m3 merges s1 into m2; m1 is the root.
    const QList<GraphRow> rows{
        graphRow("t2", {"t1"}, {"todo"}),
        graphRow("t1", {}),
        graphRow("m3", {"m2", "s1"}, {"HEAD -> main"}),
        graphRow("s1", {"m1"}, {"lado"}),
        graphRow("m2", {"m1"}),
        graphRow("m1", {}),
    };
    // Turns a missing result into the text "(none)", so that it differs from an empty list and can
    // be read in a failure message.
    const auto shas = [](const std::optional<QList<GraphRow>>& commits) {
        if (!commits) return QStringList{"(none)"};
        QStringList list;
        for (const GraphRow& row : *commits) list << row.commit.sha;
        return list;
    };
    // Indexes 2 and 3 are m3 and s1, so these lines depend on the order of the rows above. A
    // detached head is marked with a bare "HEAD" instead of "HEAD -> main". The walk then starts
    // at s1 and goes to m1, passing over m2, which lies between them in the list.
    QList<GraphRow> detached = rows;
    detached[2].commit.refs = {"main"};
    detached[3].commit.refs = {"HEAD", "lado"};
    const struct {
        const char* what;
        QList<GraphRow> rows;
        int count;
        QStringList expected;
    } cases[] = {
        {"the branch's first parents, not the newer branch nor the merged one",
         rows,
         4,
         {"m3", "m2", "m1"}},
        {"only as many as asked", rows, 2, {"m3", "m2"}},
        {"a detached head", detached, 4, {"s1", "m1"}},
        {"no row marked as HEAD", rows.mid(0, 2), 4, {"(none)"}},
        {"a first parent on a later page", rows.mid(0, 4), 4, {"(none)"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shas(HomeView::currentBranchCommits(c.rows, c.count)), c.expected) << c.what;
}

TEST_F(Home, LastCommitsAreTheCurrentBranchsEvenUnderNewerBranches) {
    startModel();
    const struct {
        const char* what;
        int newer;       // commits of an unrelated branch, all newer than main's
        bool headAsked;  // HEAD's row is past the first page: its commits are asked for
    } cases[] = {
        {"HEAD's row loaded", 3, false},
        {"HEAD's row on a later page", 305, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        screen_.reset();  // the page of the case before asks nothing more
        // The name includes the number of newer commits, which gives each case a repository of its
        // own: casa3 and casa305.
        const QString root =
            sandbox_.makeRepository(QString("casa%1").arg(c.newer), {{"a.txt", "a\n"}});
        for (int i = 1; i <= 4; ++i) commitFile(root, QString("c%1.txt").arg(i), "c\n");
        testing::addUnrelatedBranch(sandbox_, root, "todo", c.newer);
        open(root);
        // Makes sure the case is set up as meant: the newest row belongs to the unrelated branch,
        // as main's latest subject starts with "cambio".
        ASSERT_TRUE(model().history().first().commit.subject.startsWith('t'));
        // Counted before the page exists, so that mid(asked) below leaves out the requests made
        // while opening the repository and keeps those that followed.
        const auto asked = sent("history.log").size();
        HomeView& view = showHome();
        // Newest first. Main has a fifth commit, the one from makeRepository, which the limit of
        // four leaves out.
        const QStringList expected{"cambio de c4.txt", "cambio de c3.txt", "cambio de c2.txt",
                                   "cambio de c1.txt"};
        // Waits instead of checking once, because in the second case the commits come with the
        // answer to a further request.
        ASSERT_TRUE(waitUntil([&] { return commitSubjects(&view) == expected; }))
            << commitSubjects(&view).join(", ").toStdString();
        const auto headRequests = sent("history.log").mid(asked);
        // Exactly one request when HEAD's row is not loaded, so asking again on each update would
        // fail here, as would asking at all when the loaded rows are enough.
        EXPECT_EQ(headRequests.size(), c.headAsked ? 1 : 0);
        if (c.headAsked) {
            EXPECT_EQ(headRequests.first().params().value("rev", Json()), "HEAD");
        }
        EXPECT_FALSE(labelWithText(&view, "Todavía no hay commits."));
    }
}

TEST_F(Home, TheMergeWarningFollowsTheResolvedConflicts) {
    const QString root = sandbox_.makeRepository("fusion", {{"a.txt", "uno\n"}});
    sandbox_.git(root, {"switch", "-q", "-c", "feat"});
    // Both branches rewrite the only line of a.txt from the same base, which guarantees a conflict
    // when they are merged.
    commitFile(root, "a.txt", "suyo\n");
    sandbox_.git(root, {"switch", "-q", "main"});
    commitFile(root, "a.txt", "mío\n");
    startModel();
    open(root);
    // merge() leaves an action pending, and the merge itself runs once that action is confirmed.
    EXPECT_TRUE(runTask(model().merge("feat")));
    ASSERT_TRUE(model().pending());
    runTask(model().confirm(*model().pending()));
    ASSERT_EQ(model().conflicts(), QStringList{"a.txt"});
    HomeView& view = showHome();
    EXPECT_TRUE(
        labelWithText(&view, "Hay una fusión en curso. Resuelve los conflictos para terminarla."));

    // Settling the last conflict does not finish the merge. The list of conflicts becomes empty
    // while the state remains Merging, and the second wording of the warning is for that stretch.
    EXPECT_TRUE(runTask(model().resolve("a.txt", "ours")));
    ASSERT_TRUE(waitUntil([&] { return model().conflicts().isEmpty(); }));
    ASSERT_EQ(model().status()->state, RepoState::Merging);
    EXPECT_TRUE(waitUntil([&] {
        return labelWithText(
            &view,
            "Hay una fusión en curso. Ya no quedan conflictos: complétala desde Conflictos.");
    }));
    // The new text must replace the old one, not stand beside it.
    EXPECT_FALSE(
        labelWithText(&view, "Hay una fusión en curso. Resuelve los conflictos para terminarla."));
    EXPECT_TRUE(buttonWithText(&view, "Ir a Conflictos"));
}

TEST_F(Home, MergeWarningOnlyWhileMerging) {
    startModel();
    const struct {
        const char* what;
        std::optional<RepoState> state;
        bool warning;
    } cases[] = {
        {"no status", std::nullopt, false},
        {"clean", RepoState::Clean, false},
        {"merging", RepoState::Merging, true},
        {"rebasing", RepoState::Rebasing, false},
        {"cherry-picking", RepoState::CherryPicking, false},
        {"reverting", RepoState::Reverting, false},
    };
    // One page goes through all the states, so the warning has to appear on Merging and also go
    // away again on Rebasing.
    HomeView& view = showHome();
    for (const auto& c : cases) {
        std::optional<RepoStatus> status;
        if (c.state) {
            status.emplace();
            status->state = *c.state;
        }
        access().setStatus(status);
        EXPECT_EQ(visibleCount(&view, "mergeWarning") == 1, c.warning) << c.what;
        EXPECT_EQ(buttonWithText(&view, "Ir a Conflictos") != nullptr, c.warning) << c.what;
    }
    // The last case left the status at Reverting, where the button is not offered, so Merging is
    // set again before the click.
    RepoStatus merging;
    merging.state = RepoState::Merging;
    access().setStatus(merging);
    QAbstractButton* go = buttonWithText(&view, "Ir a Conflictos");
    ASSERT_TRUE(go);
    QTest::mouseClick(go, Qt::LeftButton);
    EXPECT_EQ(model().screen(), Screen::Conflicts);
}

TEST_F(Home, HeaderPathAndSizesFollowTheHomeFolderAndTheTextSize) {
    startModel();
    const QString home = sandbox_.home();
    const struct {
        const char* what;
        std::optional<QByteArray> homeVariable;
        QString path, shown;
    } paths[] = {
        {"inside home", std::nullopt, home + "/proyectos/web", "~/proyectos/web"},
        {"outside home", std::nullopt, "/srv/web", "/srv/web"},
        {"home's name as a prefix", QByteArray("/root"), "/rootfs/x", "/rootfs/x"},
        {"under /root", QByteArray("/root"), "/root/x", "~/x"},
    };
    for (const auto& c : paths) {
        // HOME stays changed for the cases that follow, so the two that rely on the sandbox's own
        // home must come first.
        if (c.homeVariable) sandbox_.setEnvironment("HOME", c.homeVariable);
        access().setRepo(RepoInfo{"id", "web", c.path});
        HomeView& view = showHome();
        EXPECT_EQ(view.pathLabel()->text(), c.shown) << c.what;
    }

    const struct {
        double factor;
        int column, symbol;
    } sizes[] = {{0.9, 243, 31}, {1.0, 270, 34}, {1.15, 311, 39}, {1.3, 351, 44}, {1.5, 405, 51}};
    // The page is built once, before the factors change, so its sizes must follow the text while
    // it is in use.
    HomeView& view = showHome();
    for (const auto& s : sizes) {
        TextScale::shared().setFactor(s.factor);
        EXPECT_EQ(view.rightColumn()->width(), s.column) << s.factor;
        EXPECT_EQ(view.folderSymbol()->sizeHint().width(), s.symbol) << s.factor;
    }
    // The scale is shared by the whole process, so it is put back for the tests that run later.
    TextScale::shared().setFactor(1.0);
}

TEST_F(Home, PublishButtonNeedsACommitAndRaisesThePublishingFlag) {
    startModel();
    RepoStatus unborn;
    RepoStatus withHead;
    withHead.head = QStringLiteral("abc");
    const struct {
        const char* what;
        std::optional<RepoStatus> status;
        bool enabled;
        QString help;
    } cases[] = {
        {"no status", std::nullopt, false, "Haz el primer commit para poder publicar"},
        {"no head", unborn, false, "Haz el primer commit para poder publicar"},
        {"a commit", withHead, true, "Crear el repo en tu GitHub y subir la rama"},
    };
    // The buttons stand alone, without a page, and are made before any status is set, so they have
    // to follow the model by themselves. The second argument selects the shorter text.
    PublishButton button(model());
    PublishButton shortButton(model(), true);
    EXPECT_EQ(button.objectName(), "publishButton");
    EXPECT_EQ(button.text(), "Publicar en GitHub…");
    EXPECT_EQ(shortButton.text(), "Publicar…");
    EXPECT_EQ(button.property("symbol").toString(), "icloud.and.arrow.up");
    for (const auto& c : cases) {
        access().setStatus(c.status);
        // No events are processed in between: the button must already be up to date when
        // setStatus() returns.
        EXPECT_EQ(button.isEnabled(), c.enabled) << c.what;
        EXPECT_EQ(button.toolTip(), c.help) << c.what;
    }
    EXPECT_FALSE(model().showPublish());
    // Works only after the loop, whose last case leaves the button enabled; click() does nothing
    // on a disabled one.
    button.click();
    EXPECT_TRUE(model().showPublish());
}

}  // namespace
}  // namespace lumvane::app

namespace lumvane::app {
namespace {

// At the largest text in a window about 1000 wide, the page fits the detail pane: no sideways
// scrolling, and the right column whole (under the left one when they do not fit side by side).
TEST_F(Home, FitsANarrowWindowAtTheLargestText) {
    const QString root = sandbox_.makeRepository("estrecho", {{"a.txt", "a\n"}});
    // A long name without spaces gives the list of changes a row that could force the page wider
    // than the pane.
    sandbox_.writeFile(root + "/nuevo-archivo-con-un-nombre-largo.txt", "n\n");
    startModel();
    open(root);
    const struct {
        double factor;
        int width;
        // Whether the columns stack depends on width and text size together: at 1.0 they fit side
        // by side in 900 but not in 780, and at 1.5 they do in 1500.
        bool stacked;
    } cases[] = {{1.0, 900, false},
                 {1.0, 780, true},
                 {1.5, 780, true},
                 {1.5, 1500, false},
                 {1.3, 640, true}};
    for (const auto& c : cases) {
        TextScale::shared().setFactor(c.factor);
        HomeView& view = showHome();
        view.resize(c.width, 700);
        // Lets the layout settle after the resize, as everything below measures positions and
        // widths.
        QCoreApplication::processEvents();
        auto* scroll = view.findChild<QScrollArea*>();
        ASSERT_TRUE(scroll);
        QWidget* page = scroll->widget();
        const std::string label = std::to_string(c.factor) + " at " + std::to_string(c.width);
        EXPECT_LE(page->width(), scroll->viewport()->width()) << label;
        EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible()) << label;
        QWidget* right = view.rightColumn();
        // Both columns are measured in the page's coordinates, which makes their positions
        // comparable however deeply each is nested.
        const QRect inPage(right->mapTo(page, QPoint(0, 0)), right->size());
        EXPECT_LE(inPage.right(), scroll->viewport()->width()) << label;
        // Fitting must not come from squeezing the column below the width its contents need.
        EXPECT_GE(right->width(), right->minimumSizeHint().width()) << label;
        const QWidget* counters = view.findChild<QWidget*>("stat:Cambios pendientes");
        ASSERT_TRUE(counters);
        // The counters serve as the mark for the left column: a right column that starts lower
        // than they do has moved underneath, and one beside them starts no lower.
        EXPECT_EQ(inPage.top() > counters->mapTo(page, QPoint(0, 0)).y(), c.stacked) << label;
        if (c.factor == 1.5 && c.width == 780) testing::saveScreenshot(&view, "home-narrow-1.5");
    }
    TextScale::shared().setFactor(1.0);
}

}  // namespace
}  // namespace lumvane::app
