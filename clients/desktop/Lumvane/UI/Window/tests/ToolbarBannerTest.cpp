// The branch menu, the sync badge and the progress banner over the model's state; cancelling
// through the real engine.
#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Parts/Spinner.h"
#include "Lumvane/UI/Window/ProgressBanner.h"
#include "Lumvane/UI/Window/RepoToolbar.h"
#include "Lumvane/UI/Window/SyncBadge.h"
#include "apptesting/GuiTest.h"
#include "apptesting/ModelFixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumvane::app {
namespace {

using testing::runTask;
using testing::waitUntil;

// Checks the branch menu, sync badge and progress banner by changing an AppModel through
// AppModelTestAccess and reading back what the widgets show. The toolbar tests build a toolbar or
// a menu on a local model and need no engine answer. The banner tests share a fixture that puts
// the banner in a window. Two of them start the model and hold one engine request, so the state in
// mid-operation can be examined before release() lets it finish.
RepoStatus statusOf(std::optional<QString> branch, SyncState sync, qint64 ahead, qint64 behind) {
    RepoStatus status;
    status.branch = std::move(branch);
    status.sync = sync;
    status.ahead = ahead;
    status.behind = behind;
    return status;
}

Branch local(const QString& name, bool current) {
    Branch branch;
    branch.name = name;
    branch.current = current;
    return branch;
}

// Starts from local() with current set to false, so a remote branch here is never the checked-out
// one.
Branch remote(const QString& name) {
    Branch branch = local(name, false);
    branch.remote = true;
    return branch;
}

// The defaulted equality lets a test compare a whole menu in one EXPECT_EQ, so a wrong order, an
// extra entry or a missing one fails as well.
struct MenuItem {
    QString text;
    bool enabled;
    bool checkmark;
    bool operator==(const MenuItem&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// MenuItem. A disabled entry prints as "dev (off)".
void PrintTo(const MenuItem& item, std::ostream* out) {
    *out << item.text.toStdString() << (item.enabled ? "" : " (off)")
         << (item.checkmark ? " ✓" : "");
}

// Emits by hand the signal QMenu sends just before it opens, so entries filled in at that moment
// can be read without showing a popup.
QList<MenuItem> itemsOf(BranchMenu& menu) {
    emit menu.menu()->aboutToShow();
    QList<MenuItem> items;
    for (QAction* action : menu.menu()->actions()) {
        // A separator is written as "---" whatever its text, but its enabled state is still read
        // from the action, which is why the expected dividers say true.
        items.append({action->isSeparator() ? QStringLiteral("---") : action->text(),
                      action->isEnabled(),
                      action->property("symbol").toString() == QLatin1String("checkmark")});
    }
    return items;
}

TEST(Toolbar, BranchMenuAndBadgeFollowTheStatus) {
    AppModel model;
    AppModelTestAccess access(model);
    access.setRepo(RepoInfo{"r1", "uno", "/tmp/uno"});
    RepoToolbar toolbar(model);
    // A copy taken before the loop, because the badge's own palette later carries the shaded text
    // colour and could not serve as the reference for secondaryColor().
    const QPalette palette = toolbar.syncBadge()->palette();

    // The counts show only for a plain ahead or behind state: 3 ahead gives "3 por subir", while
    // the 4 of "no upstream" and the 1 and 1000 of "diverged" must not appear.
    const struct {
        const char* what;
        std::optional<RepoStatus> status;
        QString branch;
        QString badge;
        QString symbol;
        QColor color;
    } cases[] = {
        {"no status", std::nullopt, "HEAD separado", "…", "circle", secondaryColor(palette)},
        {"detached", statusOf(std::nullopt, SyncState::UpToDate, 0, 0), "HEAD separado",
         "Sincronizado", "checkmark.circle.fill", lvGreen()},
        {"ahead", statusOf("main", SyncState::Ahead, 3, 0), "main", "3 por subir",
         "arrow.up.circle.fill", lvBlue()},
        {"behind", statusOf("main", SyncState::Behind, 0, 12), "main", "12 por descargar",
         "arrow.down.circle.fill", lvOrange()},
        {"no upstream", statusOf("a&b", SyncState::NoUpstream, 4, 0), "a&b", "Sin rama remota",
         "icloud.slash", secondaryColor(palette)},
        {"diverged", statusOf("main", SyncState::Diverged, 1, 1000), "main", "Divergente",
         "arrow.up.arrow.down.circle.fill", lvOrange()},
    };
    // One toolbar goes through the rows in turn, so each row also checks that nothing of the
    // status before it stays behind.
    for (const auto& c : cases) {
        access.setStatus(c.status);
        BranchMenu* menu = toolbar.branchMenu();
        // The title keeps the raw name, "a&b" with a single ampersand; the doubling belongs to the
        // menu entries.
        EXPECT_EQ(menu->title(), c.branch) << c.what;
        EXPECT_EQ(menu->accessibleName(), "Rama actual: " + c.branch) << c.what;
        EXPECT_EQ(menu->toolTip(), "Rama actual: cambia de rama");
        SyncBadge* badge = toolbar.syncBadge();
        EXPECT_EQ(badge->text(), c.badge) << c.what;
        EXPECT_EQ(badge->symbol(), c.symbol) << c.what;
        EXPECT_EQ(badge->color(), c.color) << c.what;
        // Drawn in that colour shaded to read on the button's face.
        const QColor shown = badge->palette().color(QPalette::ButtonText);
        const QColor face = badge->faceColor();
        EXPECT_EQ(shown, SyncBadge::shownColor(c.color, face)) << c.what;
        // 4.5 is the lowest contrast WCAG AA accepts for text of normal size.
        EXPECT_GE(contrastRatio(shown, face), 4.5) << c.what;
        EXPECT_EQ(badge->accessibleName(), "Sincronización: " + c.badge) << c.what;
    }

    // The screen is set to another one first, so that Remotes afterwards can only come from the
    // click.
    model.setScreen(Screen::Home);
    toolbar.syncBadge()->click();
    EXPECT_EQ(model.screen(), Screen::Remotes);
}

TEST(Toolbar, BranchItemsFollowTheBranchesAndTheAssistant) {
    AppModel model;
    AppModelTestAccess access(model);
    access.setRepo(RepoInfo{"r1", "uno", "/tmp/uno"});
    access.setClaudeEnabled(true);
    BranchMenu menu(model);
    const MenuItem divider{"---", true, false};
    const MenuItem manage{"Gestionar ramas…", true, false};

    // The divider and the manage entry do not depend on there being branches.
    EXPECT_EQ(itemsOf(menu), (QList<MenuItem>{divider, manage})) << "no local branch";

    // The current branch comes last in this list and first in the menu, ticked and disabled since
    // there is nothing to switch to. "origin/main" is left out because the menu offers local
    // branches only.
    access.setBranches({local("dev", false), remote("origin/main"), local("main", true)});
    EXPECT_EQ(itemsOf(menu),
              (QList<MenuItem>{{"main", false, true}, {"dev", true, false}, divider, manage}));

    // The open repository is "r1". A chat under "r2" leaves "dev" enabled; the same call for "r1"
    // disables it. Index 1 is "dev", as "main" holds index 0.
    model.claude().insertForTesting("chat-other", "r2", true);
    EXPECT_TRUE(itemsOf(menu)[1].enabled) << "a chat of another repository counts for nothing";
    model.claude().insertForTesting("chat", "r1", true);
    EXPECT_EQ(itemsOf(menu),
              (QList<MenuItem>{{"main", false, true}, {"dev", false, false}, divider, manage}));

    access.setBranches({local("a&b", false)});
    EXPECT_EQ(itemsOf(menu)[0].text, "a&&b") << "an ampersand is no mnemonic";
    // The manage entry closes the menu, so last() reaches it however many branches are listed.
    menu.menu()->actions().last()->trigger();
    EXPECT_EQ(model.screen(), Screen::Branches);
}

TEST(Toolbar, ALongBranchNameIsShortenedAndShownWholeInTooltips) {
    AppModel model;
    AppModelTestAccess access(model);
    access.setRepo(RepoInfo{"r1", "uno", "/tmp/uno"});
    // 100,005 characters, which no sensible width can hold; the 600 pixel limits below fail if the
    // whole name enters a size hint.
    const QString name = "rama-" + QString(100'000, u'n');
    access.setStatus(statusOf(name, SyncState::UpToDate, 0, 0));
    // Status and branches are set before the toolbar exists, so this also covers what it shows
    // from construction, without any change to react to.
    access.setBranches({local(name, true), local("dev", false)});
    RepoToolbar toolbar(model);
    BranchMenu* menu = toolbar.branchMenu();

    EXPECT_LT(menu->sizeHint().width(), 600);
    EXPECT_TRUE(menu->text().endsWith(u'…'));
    EXPECT_TRUE(menu->toolTip().startsWith("Rama actual:\nrama-nnn"));
    // Only the visible text is shortened; a screen reader still gets the complete name.
    EXPECT_EQ(menu->accessibleName(), "Rama actual: " + name);

    emit menu->menu()->aboutToShow();
    EXPECT_LT(menu->menu()->sizeHint().width(), 600);
    QAction* item = menu->menu()->actions().at(0);
    EXPECT_TRUE(item->text().endsWith(u'…'));
    // The tooltip is broken into lines, so the breaks are removed before comparing. What remains
    // is the first 2000 characters, "rama-" and 1995 times "n", and an ellipsis.
    EXPECT_EQ(item->toolTip().remove(u'\n'), name.left(2000) + u'…');
    // The shortened text no longer identifies the branch, so the action must carry the full name
    // as its data.
    EXPECT_EQ(item->data().toString(), name);
    // QMenu ignores the tooltips of its actions unless this property is on, and it is off by
    // default.
    EXPECT_TRUE(menu->menu()->toolTipsVisible());
    // A name that fits is shown whole.
    EXPECT_EQ(menu->menu()->actions().at(1)->text(), "dev");

    // The menu opens as a window of its own, so it is given the toolbar's palette explicitly to
    // match it in both pictures.
    for (const bool dark : {false, true}) {
        toolbar.setPalette(dark ? darkPalette() : lightPalette());
        toolbar.setAutoFillBackground(true);
        testing::showAndSettle(&toolbar);
        testing::saveScreenshot(&toolbar,
                                dark ? "toolbar-long-branch-dark" : "toolbar-long-branch");
        menu->menu()->setPalette(toolbar.palette());
        menu->menu()->popup(toolbar.mapToGlobal(QPoint(0, toolbar.height())));
        testing::saveScreenshot(menu->menu(),
                                dark ? "branch-menu-long-name-dark" : "branch-menu-long-name");
        menu->menu()->hide();
    }

    // Returning to a short name must bring back both the plain text and the usual tooltip.
    access.setStatus(statusOf("dev", SyncState::UpToDate, 0, 0));
    EXPECT_EQ(menu->text(), "dev");
    EXPECT_EQ(menu->toolTip(), "Rama actual: cambia de rama");
}

class Banner : public ModelTest {
  protected:
    // The banner inside a window, as the main window places it.
    void showBanner() {
        // The window owns the layout and the banner through Qt's parent relation, so banner_ is
        // valid only while window_ lives and must not be deleted separately.
        window_ = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(window_.get());
        // The stretch takes the free height and pushes the banner to the bottom edge.
        column->addStretch(1);
        banner_ = new ProgressBanner(model(), window_.get());
        column->addWidget(banner_);
        window_->resize(600, 200);
        testing::showAndSettle(window_.get());
    }

    // Being a member of the derived class, the window is destroyed before anything the base
    // fixture holds, so the banner goes before the model it watches.
    std::unique_ptr<QWidget> window_;
    ProgressBanner* banner_ = nullptr;
};

TEST_F(Banner, ShowsTheOperationItsStageAndPercentage) {
    // Constructing the model is enough here, since the test sets the progress itself through
    // access().
    model_.emplace();
    showBanner();
    EXPECT_FALSE(banner_->isVisible()) << "no operation, no banner";
    EXPECT_EQ(banner_->accessibleName(), "Progreso");

    // Spinner and bar exclude each other: a known percentage shows the bar, otherwise the spinner
    // turns. 255 is held to 100, and 0 counts as a percentage, not as an absent one. A percentage
    // without a stage moves the bar but leaves the stage label hidden.
    const struct {
        const char* what;
        ProgressInfo progress;
        bool spinner;
        std::optional<int> bar;
        std::optional<QString> stage;
        bool cancel;
    } cases[] = {
        {"no percent",
         {"op", "Clonando repositorio", "", std::nullopt, true},
         true,
         std::nullopt,
         std::nullopt,
         true},
        {"stage and percent",
         {"op", "Clonando repositorio", "Receiving objects", 42, true},
         false,
         42,
         "Descargando objetos · 42%",
         true},
        {"zero",
         {"op", "Actualizando (fetch)", "Receiving objects", 0, false},
         false,
         0,
         "Descargando objetos · 0%",
         false},
        {"past the end",
         {"op", "Actualizando (fetch)", "Receiving objects", 255, false},
         false,
         100,
         "Descargando objetos · 100%",
         false},
        {"percent without stage",
         {"op", "Enviando cambios (push)", "", 7, true},
         false,
         7,
         std::nullopt,
         true},
        {"stage without percent",
         {"op", "Enviando", "Resolving deltas", std::nullopt, true},
         true,
         std::nullopt,
         "Procesando cambios",
         true},
    };
    for (const auto& c : cases) {
        access().setProgress(c.progress);
        EXPECT_TRUE(banner_->isVisible()) << c.what;
        EXPECT_EQ(banner_->titleLabel()->text(), c.progress.title) << c.what;
        EXPECT_EQ(banner_->spinner()->isVisible(), c.spinner) << c.what;
        EXPECT_EQ(banner_->bar()->isVisible(), c.bar.has_value()) << c.what;
        if (c.bar) {
            EXPECT_EQ(banner_->bar()->value(), *c.bar) << c.what;
        }
        EXPECT_EQ(banner_->stageLabel()->isVisible(), c.stage.has_value()) << c.what;
        if (c.stage) {
            EXPECT_EQ(banner_->stageLabel()->text(), *c.stage) << c.what;
        }
        // A hidden label must not keep an old percentage either: "percent without stage" comes
        // right after a row whose label read "100%".
        EXPECT_FALSE(banner_->stageLabel()->text().contains('%') && !c.stage) << c.what;
        EXPECT_EQ(banner_->cancelButton()->isVisible(), c.cancel) << c.what;
        // Once it has moved in.
        waitUntil([&] { return banner_->maximumHeight() == QWIDGETSIZE_MAX; });
        // By now the height limit is back at QWIDGETSIZE_MAX, Qt's value for no limit. One more
        // pass handles pending layout and paint events before the picture is taken.
        QApplication::processEvents();
        testing::saveScreenshot(window_.get(), QStringLiteral("banner-") + c.what);
    }
    access().setProgress(std::nullopt);
    EXPECT_TRUE(waitUntil([&] { return !banner_->isVisible(); })) << "it moves out, then hides";
}

TEST_F(Banner, AnActionStillRunningAfterAMomentShowsThatItWorks) {
    const QString root = sandbox_.makeRepository("uno", {{"a.txt", "uno\n"}});
    for (int i = 0; i < 5; ++i) sandbox_.writeFile(root + QString("/n%1.txt").arg(i), "n\n");
    startModel();
    open(root);
    showBanner();

    // "Incluir todos" while the engine is slow to answer.
    sandbox_.hold("changes.stage");
    model().stageAll();  // runs on by itself until the held answer
    // Waiting for the request to go out proves that the action is really stuck in the engine, and
    // not merely about to start.
    ASSERT_TRUE(waitUntil([&] { return !sent("changes.stage").isEmpty(); }));
    ASSERT_TRUE(waitUntil([&] { return banner_->isVisible(); }));
    EXPECT_EQ(banner_->titleLabel()->text(), "Trabajando…");
    EXPECT_TRUE(banner_->spinner()->isVisible());
    EXPECT_FALSE(banner_->cancelButton()->isVisible());
    EXPECT_FALSE(banner_->bar()->isVisible());
    // This banner comes from the model being at work, not from a ProgressInfo, so it has neither a
    // percentage nor an operation to cancel.
    EXPECT_FALSE(model().progress().has_value());

    sandbox_.release();
    ASSERT_TRUE(waitUntil([&] { return !model().working(); }));
    EXPECT_TRUE(waitUntil([&] { return !banner_->isVisible(); }));
    // Porcelain output gives two status letters, a space and the path, so a staged new file reads
    // "A  n0.txt". Five matches mean that the held action staged all five files once released.
    EXPECT_EQ(sandbox_.git(root, {"status", "--porcelain"}).count("A  "), 5);
}

TEST_F(Banner, CancelAsksTheEngineAndTheBannerStaysUntilTheOperationReturns) {
    const QString root = sandbox_.makeRepository("uno", {{"a.txt", "uno\n"}});
    startModel();
    open(root);
    showBanner();

    // The held answer keeps the operation open, so the click on cancel finds it still running.
    sandbox_.hold("repo.status");
    std::optional<bool> finished;
    // The closure is a temporary that dies at the end of this statement while the coroutine goes
    // on, so everything comes in as parameters, which are kept in the coroutine's frame.
    // `finished` is passed by reference and has to outlive the operation; the wait at the end sees
    // to that.
    auto running = [](ModelTest* test, AppModelTestAccess access,
                      std::optional<bool>& done) -> QCoro::Task<void> {
        done = co_await access.withProgress(
            QStringLiteral("Actualizando (fetch)"), true, [access](QString opId) mutable {
                // The inner coroutine takes access and opId as parameters for the same reason:
                // captures would live in a closure that is gone after the first suspension.
                return [](AppModelTestAccess access, QString opId) -> QCoro::Task<bool> {
                    auto status = co_await access.call<std::optional<RepoStatus>>(
                        QStringLiteral("repo.status"), Json::object(), opId);
                    co_return status.ok();
                }(access, opId);
            });
        (void)test;
    }(this, access(), finished);

    ASSERT_TRUE(waitUntil([&] { return !sent("repo.status").isEmpty(); }));
    ASSERT_TRUE(banner_->isVisible());
    // Copied before the click, because the progress is empty once the operation has returned.
    const QString opId = model().progress()->opId;
    banner_->cancelButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !sent("operation.cancel").isEmpty(); }));
    // The cancel request must name the very operation the banner shows, the same id withProgress()
    // handed to the held call.
    EXPECT_EQ(sent("operation.cancel").first().params().value("operationId", ""),
              opId.toStdString());
    EXPECT_TRUE(banner_->isVisible()) << "the banner waits for the operation";

    sandbox_.release();
    // `finished` gets its value only after withProgress() has returned, so the progress must
    // already be cleared when this wait ends.
    ASSERT_TRUE(waitUntil([&] { return finished.has_value(); }));
    EXPECT_FALSE(model().progress().has_value());
    EXPECT_TRUE(waitUntil([&] { return !banner_->isVisible(); }));
}

}  // namespace
}  // namespace lumvane::app
