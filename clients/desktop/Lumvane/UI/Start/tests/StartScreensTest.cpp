// The start screen over the real engine and real repositories: the folder drop, the first
// launch card's highlight and buttons, and the dashboard with its cards.
#include "Lumvane/UI/Look/Badge.h"
#include "Lumvane/UI/Look/IconMenu.h"
#include "Lumvane/UI/Start/FirstLaunchView.h"
#include "Lumvane/UI/Start/RepoCard.h"
#include "Lumvane/UI/Start/RepoDashboard.h"
#include "Lumvane/UI/Start/WelcomeView.h"
#include "Lumvane/UI/Start/tests/StartRepositories.h"
#include "apptesting/DesktopServices.h"
#include "apptesting/GuiTest.h"
#include "apptesting/ModelFixture.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>

namespace lumvane::app {
namespace {

using testing::Recorded;
using testing::recordingServices;
using testing::runTask;
using testing::waitUntil;

// Sends a drag over the widget and, unless `leave`, drops it; answers whether it was taken.
bool drag(QWidget* target, const QStringList& paths, bool drop = true) {
    // The events hold a plain pointer to this object, so it has to outlive both of them; sendEvent
    // delivers before it returns, so a local is enough.
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
    mime.setUrls(urls);
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    // Stopping here leaves the drag hovering: no leave event follows, so a test that wants the
    // highlight to go out has to send one itself.
    if (!drop) return enter.isAccepted();
    // Sent even when the enter was refused, so the answer is then the drop event's own acceptance.
    QDropEvent dropped(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropped);
    return dropped.isAccepted();
}

// Emits aboutToShow by hand so that a menu filled on that signal has its entries without being put
// on screen. The text must match exactly; without a match the result is null, and callers use it
// unchecked.
QAction* actionNamed(QMenu* menu, const QString& text) {
    emit menu->aboutToShow();
    for (QAction* action : menu->actions())
        if (action->text() == text) return action;
    return nullptr;
}

RepoCard* cardNamed(RepoDashboard* dashboard, const QString& name) {
    for (RepoCard* card : dashboard->cards())
        if (card->repo().name == name) return card;
    // FAIL() returns without a value, which a function returning a pointer cannot do, so the
    // failure is recorded with the name and the process then stops.
    ADD_FAILURE() << "no card " << name.toStdString();
    std::abort();
}

// Gives each view the fixture's model and services that write to recorded_. Views are locals of
// the test body, so they are destroyed before the fixture and its record.
class StartScreens : public ModelTest {
  protected:
    ViewEnvironment environment() { return ViewEnvironment{model(), recordingServices(recorded_)}; }

    Recorded recorded_;
};

TEST_F(StartScreens, DroppedFolderOpensBeforeAndAfterTheListLoads) {
    startModel();
    const QString repository = sandbox_.makeRepository("uno", {{"a.txt", "hola\n"}});
    const QString plain = sandbox_.folder("suelta");
    sandbox_.writeFile(plain + "/nota.txt", "x");
    WelcomeView view(environment());
    view.resize(900, 600);
    testing::showAndSettle(&view);
    // The test has not had the recent list loaded yet, and an unloaded list must not be taken for
    // an empty one, which would give the first launch screen.
    EXPECT_EQ(view.content(), WelcomeView::Content::Nothing);

    // A file is refused and nothing reaches the engine.
    EXPECT_FALSE(drag(&view, {plain + "/nota.txt"}));
    // A drop without addresses has no first one to look at, so it is refused like the file.
    EXPECT_FALSE(drag(&view, {}));
    // There is no condition to wait for when nothing should happen, so a request sent by mistake
    // gets 50 ms to show up before the check.
    testing::settle(std::chrono::milliseconds(50));
    EXPECT_TRUE(sent("repo.open").isEmpty());

    // A folder that is no repository: the engine's refusal lands on the model, the screen stays.
    EXPECT_TRUE(drag(&view, {plain}));
    // The drop was accepted on the folder alone; whether it is a repository is known only when the
    // engine answers, hence the wait.
    ASSERT_TRUE(waitUntil([&] { return model().error().has_value(); }));
    EXPECT_EQ(model().error()->message, "La carpeta no es un repositorio Git.");
    EXPECT_EQ(view.content(), WelcomeView::Content::Nothing);
    model().setError(std::nullopt);

    // Three folders: only the first is opened.
    EXPECT_TRUE(drag(&view, {repository, plain, sandbox_.folder("otra")}));
    ASSERT_TRUE(waitUntil([&] { return model().repo().has_value(); }));
    // One request from the plain folder and one from the three-folder drop; opening each of the
    // three would give four.
    ASSERT_EQ(sent("repo.open").size(), 2);
    EXPECT_EQ(sent("repo.open").last().params().value("path", std::string()),
              repository.toStdString());

    // Opening reloaded the list: the dashboard. Forgetting the only card gives the first screen.
    model().closeRepo();
    // This has to hold before the cast below, which is unchecked: contentWidget() is a
    // RepoDashboard only while the content is Dashboard.
    ASSERT_TRUE(waitUntil([&] { return view.content() == WelcomeView::Content::Dashboard; }));
    auto* dashboard = static_cast<RepoDashboard*>(view.contentWidget());
    ASSERT_EQ(dashboard->cards().size(), 1);
    actionNamed(dashboard->cards().first()->options()->items(), "Quitar de la lista")->trigger();
    // The list is now empty but still loaded, so the screen goes to FirstLaunch and not back to
    // Nothing.
    ASSERT_TRUE(waitUntil([&] { return view.content() == WelcomeView::Content::FirstLaunch; }));
    QStringList texts;
    for (QLabel* label : view.findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains("Bienvenido a Lumvane"));
}

TEST_F(StartScreens, FirstLaunchLightsUpWhileAFolderIsDragged) {
    AppModel model;
    AppModelTestAccess access(model);
    // Loaded and empty is the state that leads to the first launch screen; it is set directly on a
    // local model, without startModel.
    access.setRecentsLoaded(true);
    WelcomeView view(ViewEnvironment{model, recordingServices(recorded_)});
    view.resize(900, 600);
    testing::showAndSettle(&view);
    ASSERT_EQ(view.content(), WelcomeView::Content::FirstLaunch);
    DropCard* card = static_cast<FirstLaunchView*>(view.contentWidget())->card();
    EXPECT_DOUBLE_EQ(card->fillOpacity(), 0.04);
    EXPECT_DOUBLE_EQ(card->borderOpacity(), 0.35);

    EXPECT_TRUE(drag(&view, {sandbox_.folder("x")}, false));
    EXPECT_TRUE(view.dropTargeted());
    // The highlight is waited for, and the opacities are compared at its two ends: 0 gives a fill
    // of 0.04 and a border of 0.35, 1 gives 0.12 and 0.9.
    ASSERT_TRUE(waitUntil([&] { return card->highlight() == 1.0; }));
    EXPECT_DOUBLE_EQ(card->fillOpacity(), 0.12);
    EXPECT_DOUBLE_EQ(card->borderOpacity(), 0.9);
    QDragLeaveEvent leave;
    QApplication::sendEvent(&view, &leave);
    ASSERT_TRUE(waitUntil([&] { return card->highlight() == 0.0; }));
    EXPECT_DOUBLE_EQ(card->fillOpacity(), 0.04);

    // "Clonar desde URL" raises the clone flag without a panel; a cancelled create panel
    // changes nothing.
    view.findChild<QPushButton*>("cloneFromUrl")->click();
    EXPECT_TRUE(model.showClone());
    EXPECT_EQ(recorded_.picked, 0);
    // Lowered again so that the check after the create button tells what that button did, not what
    // the clone button left behind.
    model.setShowClone(false);
    view.findChild<QPushButton*>("createNew")->click();
    EXPECT_EQ(recorded_.picked, 1);
    EXPECT_FALSE(model.showClone());
    EXPECT_FALSE(model.working());
    EXPECT_EQ(view.content(), WelcomeView::Content::FirstLaunch);

    // The dashboard shows no highlight and still takes the drag.
    access.setRecents({RecentRepo{"a", "uno", "/srv/uno", 0, false}});
    // Checked without waiting: the view must have changed its content by the time setRecents
    // returns.
    ASSERT_EQ(view.content(), WelcomeView::Content::Dashboard);
    EXPECT_TRUE(drag(&view, {sandbox_.folder("x")}, false));
    // findChild also finds hidden widgets, so the first launch card must have left the view's
    // tree, not just be out of sight.
    EXPECT_FALSE(view.findChild<DropCard*>());
}

// One repository in a merge, one two commits ahead of its remote, one clean, one deleted.
class Dashboard : public StartScreens {
  protected:
    // The name has leading spaces and a surname so that the greeting has to trim it and keep the
    // first word. The helper deletes one folder after its last open, so the list is loaded again
    // afterwards; the deleted repository still counts among the four. A failed assertion here
    // keeps the test body from running.
    void SetUp() override {
        sandbox_.git(sandbox_.root(), {"config", "--global", "user.name", "  Zav María"});
        startModel();
        testing::rememberStartRepositories(sandbox_, model());
        ASSERT_FALSE(model().error().has_value());
        runTask(model().loadRecents());
        ASSERT_EQ(model().recents().size(), 4);
    }
};

TEST_F(Dashboard, CardsOfRealRepositories) {
    WelcomeView view(environment());
    view.resize(1100, 800);
    testing::showAndSettle(&view);
    ASSERT_EQ(view.content(), WelcomeView::Content::Dashboard);
    auto* dashboard = static_cast<RepoDashboard*>(view.contentWidget());
    // Three and not four: the deleted repository gets no summary.
    ASSERT_TRUE(waitUntil([&] { return model().summaries().size() == 3; }));
    // The name is waited for apart from the summaries, since having those does not mean the
    // identity has arrived.
    ASSERT_TRUE(waitUntil([&] { return dashboard->firstName().has_value(); }));
    // The two are "fusion", stopped in a merge, and "adelantado", two commits ahead; the clean and
    // the deleted one are not counted.
    EXPECT_EQ(dashboard->attentionLine(), "2 repositorios necesitan atención");
    EXPECT_TRUE(dashboard->greetingText().endsWith(", Zav"));

    QMap<QString, QStringList> badges;
    for (RepoCard* card : dashboard->cards()) {
        for (Badge* badge : card->findChildren<Badge*>())
            badges[card->repo().name] << badge->text();
    }
    // The merge state alone gives this badge: both branches made the same change, so no file is
    // left in conflict.
    EXPECT_EQ(badges["fusion"], QStringList{"Conflicto"});
    EXPECT_EQ(badges["adelantado"], QStringList{"↑ 2"});
    EXPECT_EQ(badges["limpio"], QStringList{"Al día"});
    EXPECT_EQ(badges["borrado"], QStringList{"No se encuentra"});
    EXPECT_EQ(dashboard->grid()->itemAt(dashboard->grid()->count() - 1)->widget(),
              dashboard->addCard());

    // A missing repository cannot be opened, so its face is disabled and has no spoken hint, while
    // its options stay enabled so that it can still be taken off the list.
    RepoCard* gone = cardNamed(dashboard, "borrado");
    EXPECT_FALSE(gone->face()->isEnabled());
    EXPECT_DOUBLE_EQ(
        static_cast<QGraphicsOpacityEffect*>(gone->face()->graphicsEffect())->opacity(), 0.6);
    EXPECT_EQ(gone->face()->accessibleDescription(), "");
    EXPECT_TRUE(gone->options()->isEnabled());
    QMenu context;
    gone->fillOptions(&context);
    EXPECT_FALSE(actionNamed(&context, "Mostrar en el gestor de archivos")->isEnabled());
    EXPECT_TRUE(actionNamed(gone->options()->items(), "Quitar de la lista")->isEnabled());

    // Revealing shows the folder itself.
    RepoCard* clean = cardNamed(dashboard, "limpio");
    actionNamed(clean->options()->items(), "Mostrar en el gestor de archivos")->trigger();
    EXPECT_EQ(recorded_.revealed, QStringList{clean->repo().path});

    // Forgetting from the context menu restarts the summaries and keeps the name.
    const int loads = dashboard->summaryLoads();
    // The count must rise by exactly one, so the reload may not restart the summaries twice.
    actionNamed(&context, "Quitar de la lista")->trigger();
    ASSERT_TRUE(waitUntil([&] { return model().recents().size() == 3; }));
    EXPECT_EQ(dashboard->summaryLoads(), loads + 1);
    EXPECT_EQ(dashboard->cards().size(), 3);
    EXPECT_EQ(dashboard->firstName(), "Zav");
    // The identity was asked for once in the whole test, so the name outlasts the reload without a
    // second request.
    EXPECT_EQ(sent("git.identity.get").size(), 1);
    // A card's press through assistive technology is its click, at once (no pressed-look
    // delay before the repository starts opening), and opens its repository.
    RepoCardFace* face = cardNamed(dashboard, "fusion")->face();
    QAccessibleInterface* card = QAccessible::queryAccessibleInterface(face);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->role(), QAccessible::Button);
    EXPECT_EQ(card->text(QAccessible::Name), face->accessibleName());
    EXPECT_EQ(card->text(QAccessible::Description), "Abre el repositorio");
    ASSERT_NE(card->actionInterface(), nullptr);
    ASSERT_FALSE(card->actionInterface()->actionNames().isEmpty());
    EXPECT_EQ(card->actionInterface()->actionNames().first(),
              QAccessibleActionInterface::pressAction());
    QSignalSpy clicks(face, &QAbstractButton::clicked);
    card->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // Read without running the event loop, so the click has to be emitted inside doAction itself.
    EXPECT_EQ(clicks.count(), 1);
    ASSERT_TRUE(waitUntil([&] { return model().repo().has_value(); }));
    EXPECT_EQ(model().repo()->name, "fusion");
}

// The clock is passed in, so both sides of the six o'clock limit are tested whatever the time is.
// No identity was loaded, so the greeting carries no name.
TEST(DashboardClock, GreetsByTheInjectedHour) {
    AppModel model;
    Recorded recorded;
    const ViewEnvironment environment{model, recordingServices(recorded)};
    RepoDashboard night(environment, nullptr, [] { return QDateTime({2026, 1, 1}, {5, 59}); });
    EXPECT_EQ(night.greetingText(), "Buenas noches");
    RepoDashboard day(environment, nullptr, [] { return QDateTime({2026, 1, 1}, {6, 0}); });
    EXPECT_EQ(day.greetingText(), "Buenos días");
}

}  // namespace
}  // namespace lumvane::app
