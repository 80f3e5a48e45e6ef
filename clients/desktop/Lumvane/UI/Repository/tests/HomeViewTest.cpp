// The home screen over a real repository: how many changes and commits it lists, which quick
// actions it offers, the merge warning, the header's path and the sizes that follow the text.

#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/Symbols.h"
#include "Lumvane/UI/Look/TextScale.h"
#include "Lumvane/UI/Repository/HomeView.h"
#include "Lumvane/UI/Repository/PublishButton.h"
#include "ScreensFixture.h"

namespace lumvane::app {
namespace {

using testing::runTask;
using testing::waitUntil;

class Home : public ScreensTest {
  protected:
    HomeView& showHome() { return show(std::make_unique<HomeView>(model(), PlatformServices{})); }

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
    EXPECT_EQ(visibleCount(awaitChild<QWidget>(&view, "lastCommits"), "homeDivider"), 3);
    EXPECT_TRUE(testing::findByAccessibleName(&view, "Cambios pendientes: 6"));

    // No remote: publishing instead of pushing; no upstream: no pulling.
    auto* publish = awaitChild<PublishButton>(&view, "publishButton");
    ASSERT_TRUE(publish);
    EXPECT_EQ(publish->text(), "Publicar en GitHub…");
    EXPECT_FALSE(buttonWithText(&view, "Enviar cambios (Push)"));
    EXPECT_FALSE(buttonWithText(&view, "Traer cambios (Pull)")->isEnabled());
    testing::saveScreenshot(&view, "home");

    QTest::mouseClick(all, Qt::LeftButton);
    EXPECT_EQ(model().screen(), Screen::Changes);

    // Exactly five files: five rows and no link.
    RepoStatus five = *model().status();
    five.files = five.files.mid(0, 5);
    five.ahead = 2;
    access().setStatus(five);
    EXPECT_EQ(visibleCount(&view, "recentChange"), 5);
    EXPECT_EQ(visibleCount(&view, "seeAllChanges"), 0);
    EXPECT_TRUE(testing::findByAccessibleName(&view, "Por subir: 2"));

    // A remote without upstream: pushing is offered, pulling still is not.
    sandbox_.git(root, {"remote", "add", "origin", bare("r")});
    runTask(model().refresh());
    QCoreApplication::processEvents();
    auto* push = buttonWithText(&view, "Enviar cambios (Push)");
    ASSERT_TRUE(push);
    EXPECT_TRUE(push->isEnabled());
    EXPECT_FALSE(visibleChild<PublishButton>(&view, "publishButton"));
    EXPECT_FALSE(buttonWithText(&view, "Traer cambios (Pull)")->isEnabled());

    // A running action disables the quick actions but not the counters.
    access().setWorking(true);
    EXPECT_FALSE(buttonWithText(&view, "Enviar cambios (Push)")->isEnabledTo(&view));
    EXPECT_TRUE(awaitChild<QAbstractButton>(&view, "stat:Por subir")->isEnabled());
    access().setWorking(false);

    // The sheets.
    QTest::mouseClick(buttonWithText(&view, "Crear rama"), Qt::LeftButton);
    EXPECT_TRUE(view.showNewBranch());
    view.setShowNewBranch(false);
    QTest::mouseClick(awaitChild<QPushButton>(&view, "askAI"), Qt::LeftButton);
    EXPECT_TRUE(view.showAI());
    view.setShowAI(false);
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
        if (c.homeVariable) sandbox_.setEnvironment("HOME", c.homeVariable);
        access().setRepo(RepoInfo{"id", "web", c.path});
        HomeView& view = showHome();
        EXPECT_EQ(view.pathLabel()->text(), c.shown) << c.what;
    }

    const struct {
        double factor;
        int column, symbol;
    } sizes[] = {{0.9, 243, 31}, {1.0, 270, 34}, {1.15, 311, 39}, {1.3, 351, 44}, {1.5, 405, 51}};
    HomeView& view = showHome();
    for (const auto& s : sizes) {
        TextScale::shared().setFactor(s.factor);
        EXPECT_EQ(view.rightColumn()->width(), s.column) << s.factor;
        EXPECT_EQ(view.folderSymbol()->sizeHint().width(), s.symbol) << s.factor;
    }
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
    PublishButton button(model());
    PublishButton shortButton(model(), true);
    EXPECT_EQ(button.objectName(), "publishButton");
    EXPECT_EQ(button.text(), "Publicar en GitHub…");
    EXPECT_EQ(shortButton.text(), "Publicar…");
    EXPECT_EQ(button.property("symbol").toString(), "icloud.and.arrow.up");
    for (const auto& c : cases) {
        access().setStatus(c.status);
        EXPECT_EQ(button.isEnabled(), c.enabled) << c.what;
        EXPECT_EQ(button.toolTip(), c.help) << c.what;
    }
    EXPECT_FALSE(model().showPublish());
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
    sandbox_.writeFile(root + "/nuevo-archivo-con-un-nombre-largo.txt", "n\n");
    startModel();
    open(root);
    const struct {
        double factor;
        int width;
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
        QCoreApplication::processEvents();
        auto* scroll = view.findChild<QScrollArea*>();
        ASSERT_TRUE(scroll);
        QWidget* page = scroll->widget();
        const std::string label = std::to_string(c.factor) + " at " + std::to_string(c.width);
        EXPECT_LE(page->width(), scroll->viewport()->width()) << label;
        EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible()) << label;
        QWidget* right = view.rightColumn();
        const QRect inPage(right->mapTo(page, QPoint(0, 0)), right->size());
        EXPECT_LE(inPage.right(), scroll->viewport()->width()) << label;
        EXPECT_GE(right->width(), right->minimumSizeHint().width()) << label;
        const QWidget* counters = view.findChild<QWidget*>("stat:Cambios pendientes");
        ASSERT_TRUE(counters);
        EXPECT_EQ(inPage.top() > counters->mapTo(page, QPoint(0, 0)).y(), c.stacked) << label;
        if (c.factor == 1.5 && c.width == 780) testing::saveScreenshot(&view, "home-narrow-1.5");
    }
    TextScale::shared().setFactor(1.0);
}

}  // namespace
}  // namespace lumvane::app
