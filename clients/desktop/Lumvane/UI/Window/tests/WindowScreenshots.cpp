// The real window on a virtual X server at 1100×720, grabbed from the screen into
// <build>/screenshots/<screen>.png for people to look at. Nothing is compared with a reference;
// a case fails only when the grab is blank.
#include "Lumvane/AppModel.h"
#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/TextScale.h"
#include "Lumvane/UI/Parts/AppearanceSetting.h"
#include "Lumvane/UI/Repository/ChangesView.h"
#include "Lumvane/UI/Repository/HistoryView.h"
#include "Lumvane/UI/Repository/SyncView.h"
#include "Lumvane/UI/Settings/ClaudeSettings.h"
#include "Lumvane/UI/Settings/SettingsView.h"
#include "Lumvane/UI/Start/tests/StartRepositories.h"
#include "Lumvane/UI/Window/AppActivity.h"
#include "Lumvane/UI/Window/ErrorAlert.h"
#include "Lumvane/UI/Window/LockRemoval.h"
#include "Lumvane/UI/Window/LumvaneApp.h"
#include "Lumvane/UI/Window/MainWindow.h"
#include "apptesting/EventLoop.h"
#include "apptesting/GuiTest.h"
#include "apptesting/Sandbox.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include "Lumvane/Agent/WireDecoding.h"
#include "Lumvane/SettingsFile.h"
#include "Lumvane/UI/Code/ChatCards.h"
#include "Lumvane/UI/Code/ChatPane.h"
#include "Lumvane/UI/Code/ChatTranscriptModel.h"
#include "Lumvane/UI/Code/ChatTranscriptView.h"
#include "Lumvane/UI/Code/CodeChangesColumn.h"
#include "Lumvane/UI/Code/CodeView.h"
#include "Lumvane/UI/Code/CommitAllSheet.h"
#include "Lumvane/UI/Code/WrappingButton.h"
#include "Lumvane/UI/Look/EmptyState.h"

namespace lumvane::app {
namespace {

using testing::waitUntil;

// Counts the colours of a sample of pixels: one colour is a blank grab.
bool blank(const QImage& image) {
    // A null image has no pixel to read, so it is settled before the first one is taken as the
    // reference.
    if (image.isNull()) return true;
    const QRgb first = image.pixel(0, 0);
    // Every third pixel both ways is enough: a 1100 × 720 grab gives 367 × 240 = 88,080 samples,
    // and the first one that differs ends the search. Something smaller than the step can fall
    // between the samples.
    for (int y = 0; y < image.height(); y += 3) {
        for (int x = 0; x < image.width(); x += 3) {
            if (image.pixel(x, y) != first) return false;
        }
    }
    return true;
}

class WindowScreenshots : public ::testing::Test {
  protected:
    // Shows the window as the app does, runs `act` on it, waits for `ready` and grabs it from
    // the screen.
    void grab(const QString& name, const std::function<bool(LumvaneApp&)>& ready,
              const std::function<void(LumvaneApp&, MainWindow&)>& act = {}) {
        // Each call starts an app of its own and ends it on return, so a test that grabs in a loop
        // gets a fresh model every time, over the same sandbox. The app is given the address of
        // activity_, which the fixture keeps for the whole test.
        LumvaneApp app(LumvaneAppOptions{PlatformServices::system(), &activity_, {}});
        MainWindow* window = app.newWindow();
        window->resize(1100, 720);
        // A failed ASSERT leaves this method but not the test that called it. The same goes for
        // one inside `act`: the wait for `ready` below still runs after it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        if (act) act(app, *window);
        ASSERT_TRUE(waitUntil([&] { return ready(app); }));
        // Let the last layout and paint reach the server.
        testing::settle(std::chrono::milliseconds(200));
        // Grabbing by window id takes this window's own area, without its frame. The image is
        // measured in device pixels, so the size check below holds at a screen scale of 1.
        const QImage image = window->screen()->grabWindow(window->winId()).toImage();
        EXPECT_EQ(image.size(), QSize(1100, 720));
        EXPECT_FALSE(blank(image)) << name.toStdString();
        image.save(testing::screenshotDir() + "/" + name + ".png");
    }

    // Opens the repository at `root` in the window's model and waits for its first status.
    static void openRepository(AppModel& model, const QString& root) {
        // The wait for the recent list comes first, so that opening does not run while the app is
        // still loading it.
        ASSERT_TRUE(waitUntil([&] { return model.recentsLoaded(); }));
        // The lambda captures nothing and takes the model and path as parameters: a coroutine
        // keeps its parameters in its own frame, while captures would go with the temporary lambda
        // at the end of this statement, before the open has finished.
        [](AppModel* m, QString path) -> QCoro::Task<void> { co_await m->open(path); }(&model,
                                                                                       root);
        // Both halves are needed: the status must be there and the work begun by opening must be
        // over. A failure here returns from this helper alone, which is why callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(waitUntil([&] { return model.status().has_value() && !model.working(); }));
    }

    // Grabs the window's area of the screen, dialogs over it included, once `settled` has let
    // the last paint reach the server.
    static void grabArea(const QWidget& window, const QString& name,
                         std::chrono::milliseconds settled) {
        testing::settle(settled);
        // Window id 0 stands for the whole screen, cut to the window's frame. A dialog is a
        // top-level window of its own, so a grab by the main window's id could leave it out.
        const QRect area = window.frameGeometry();
        const QImage image = window.screen()
                                 ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                                 .toImage();
        EXPECT_FALSE(blank(image)) << name.toStdString();
        image.save(testing::screenshotDir() + "/" + name + ".png");
    }

    // The test framework builds a new fixture for each test, so repositories and settings made in
    // one sandbox do not reach the next test.
    testing::Sandbox sandbox_;
    ManualActivity activity_{true};
};

TEST_F(WindowScreenshots, StartupError) {
    // The path has to be set before grab() builds the app, which starts the agent. Nothing in this
    // test puts a program at that place, so the start fails and `ready` waits for the error the
    // model then holds.
    sandbox_.setEnvironment("LUMVANE_AGENT_PATH",
                            (sandbox_.folder("bin") + "/lumvane-agent").toUtf8());
    grab("startup-error", [](LumvaneApp& app) { return app.model().startupError().has_value(); });
}

TEST_F(WindowScreenshots, EmptyStart) {
    // No repository is remembered beforehand, so a loaded recent list is all the picture has to
    // wait for.
    grab("start-first-launch", [](LumvaneApp& app) { return app.model().recentsLoaded(); });
}

TEST_F(WindowScreenshots, Dashboard) {
    {
        // This model lives in its own block and is gone before the window's app starts. What it
        // remembers stays in the sandbox, where the second model finds it. The test goes on if
        // start() gives a value that tests false.
        AppModel model;
        ASSERT_FALSE(model.agent().start());
        testing::rememberStartRepositories(sandbox_, model);
    }
    // The recent list and the summaries of its repositories are separate steps, so the grab waits
    // for all three summaries and not just for the list.
    grab("start-dashboard", [](LumvaneApp& app) {
        return app.model().recentsLoaded() && app.model().summaries().size() == 3;
    });
}

TEST_F(WindowScreenshots, Changes) {
    // README.md will have one line changed and one added, so its diff shows both kinds.
    // src/nuevo.c is not among the files given here, so it appears as a new one.
    const QString root = sandbox_.makeRepository(
        "proyecto",
        {{"README.md", "# Proyecto\n\nUna línea.\nOtra línea.\n"}, {"src/main.c", "int x;\n"}});
    sandbox_.writeFile(root + "/README.md",
                       "# Proyecto\n\nUna línea cambiada.\nOtra línea.\nY una más.\n");
    sandbox_.writeFile(root + "/src/nuevo.c", "int y;\n");
    // `ready` is polled again and again, so this flag outside the lambda keeps the repository from
    // being opened at each poll.
    bool opened = false;
    grab("changes", [&](LumvaneApp& app) {
        AppModel& model = app.model();
        // Each poll goes as far as the app allows and returns false at the first step still
        // pending: the agent's greeting, the status, the screen, the selection, and at last the
        // diff.
        if (!model.hello()) return false;
        if (!opened) {
            opened = true;
            model.open(root);
        }
        if (!model.status()) return false;
        if (model.screen() != Screen::Changes) model.setScreen(Screen::Changes);
        ChangesView* changes = nullptr;
        // `ready` is given the app and not the window, so the view is looked for under every
        // top-level widget. It can be absent for a few polls after the screen changes.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (!changes) changes = top->findChild<ChangesView*>();
        if (!changes) return false;
        // The file is selected once, while the selection is empty. Selecting it at each poll could
        // start its diff over while the wait is for that diff.
        if (changes->selection().isEmpty()) changes->setSelection({"README.md"});
        return changes->diff().has_value();
    });
}

// An open repository with a changed file, on its home, branches and sync screens.
TEST_F(WindowScreenshots, RepositoryScreens) {
    const QString root = sandbox_.makeRepository("proyecto", {{"README.md", "hola\n"}});
    sandbox_.writeFile(root + "/notas.txt", "pendiente\n");
    const struct {
        const char* name;
        Screen screen;
    } screens[] = {{"window-home", Screen::Home},
                   {"window-branches", Screen::Branches},
                   {"window-sync", Screen::Remotes}};
    // Each screen gets its own app start, as grab() builds the app. `opening` is declared inside
    // the loop for that reason: the new model has to open the repository again.
    for (const auto& s : screens) {
        bool opening = false;
        grab(s.name, [&](LumvaneApp& app) {
            AppModel& model = app.model();
            if (!model.recentsLoaded()) return false;
            if (!opening) {
                opening = true;
                // The arguments go in as parameters so that the coroutine's frame holds them after
                // this statement. This poll then answers false, and the status is looked at from
                // the next one on.
                [](AppModel* m, QString path) -> QCoro::Task<void> { co_await m->open(path); }(
                                                  &model, root);
                return false;
            }
            if (!model.status() || model.working()) return false;
            // The screen is set at the moment the wait ends, so the new view has grab()'s 200 ms
            // settling time to be laid out and painted.
            model.setScreen(s.screen);
            return true;
        });
    }
}

TEST_F(WindowScreenshots, HistoryWithMerge) {
    const QString root = sandbox_.makeRepository("historia", {{"a.txt", "uno\n"}});
    // The branch gets a commit and then main gets one of its own, so the two lines part before the
    // merge joins them and the graph has something to draw. The tag lands on the merge, where main
    // is by then.
    sandbox_.git(root, {"checkout", "-q", "-b", "feature/menu"});
    sandbox_.writeFile(root + "/menu.txt", "menú\n");
    sandbox_.git(root, {"add", "menu.txt"});
    sandbox_.git(root, {"commit", "-q", "-m", "Añade el menú"});
    sandbox_.git(root, {"checkout", "-q", "main"});
    sandbox_.writeFile(root + "/a.txt", "uno\ndos\n");
    sandbox_.git(root, {"commit", "-q", "-am", "Amplía a.txt"});
    sandbox_.git(root, {"merge", "-q", "--no-ff", "feature/menu", "-m", "Fusiona el menú"});
    sandbox_.git(root, {"tag", "beta"});
    // Shared by the two lambdas: the action sets it and `ready` reads it. If the action stops at a
    // failed wait it stays null, so `ready` tests it before use.
    HistoryView* history = nullptr;
    grab(
        "history-merge", [&](LumvaneApp&) { return history && history->fileDiff().has_value(); },
        [&](LumvaneApp& app, MainWindow& window) {
            app.model().open(root);
            // Four commits are expected: the repository's first, "Añade el menú", "Amplía a.txt"
            // and the merge "Fusiona el menú".
            ASSERT_TRUE(waitUntil([&] { return app.model().history().size() == 4; }));
            app.model().setScreen(Screen::History);
            ASSERT_TRUE(waitUntil([&] { return window.findChild<HistoryView*>() != nullptr; }));
            history = window.findChild<HistoryView*>();
            // Selecting a commit loads its detail later, so the file list is read after the next
            // wait. The list must have a file in it, since first() on an empty list is not
            // allowed.
            history->select(app.model().history().first().commit.sha);
            ASSERT_TRUE(waitUntil([&] { return history->detail().has_value(); }));
            history->openFile(history->detail()->files.first().path);
        });
}

// One app start: the seven settings sections, the Claude Code confirmation, and the home and
// settings screens at the largest text in a 1000 × 720 window, as settings-*.png.
TEST_F(WindowScreenshots, Settings) {
    const QString root = sandbox_.makeRepository("proyecto", {{"README.md", "hola\n"}});
    sandbox_.writeFile(root + "/notas.txt", "pendiente\n");
    {
        // Written before the app is built, so that it finds the switch on and the program's path
        // set when it starts.
        SettingsFile settings;
        settings.write("claudeEnabled", true);
        settings.write("claudePath", QStringLiteral(LUMVANE_CLAUDE_PROGRAM));
    }
    LumvaneApp app(LumvaneAppOptions{PlatformServices::system(), &activity_, {}});
    MainWindow* window = app.newWindow();
    window->resize(1100, 720);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    AppModel& model = app.model();
    ASSERT_NO_FATAL_FAILURE(openRepository(model, root));

    // The screen's area, dialogs over it included.
    auto shoot = [&](const QString& name) {
        // The confirmation is a window of its own, so these pictures take the area of the screen
        // and not the window by its id.
        grabArea(*window, name, std::chrono::milliseconds(200));
    };
    // Looked up again at each use, so no pointer to the view is held while the screen goes to Home
    // and back.
    auto settingsView = [&] { return window->findChild<SettingsView*>(); };

    model.setScreen(Screen::Settings);
    ASSERT_TRUE(waitUntil([&] { return settingsView() != nullptr; }));
    const struct {
        SettingsSection section;
        const char* name;
    } sections[] = {{SettingsSection::General, "settings-general"},
                    {SettingsSection::Git, "settings-git"},
                    {SettingsSection::Accounts, "settings-accounts"},
                    {SettingsSection::AI, "settings-ai"},
                    {SettingsSection::Claude, "settings-claude"},
                    {SettingsSection::Appearance, "settings-appearance"},
                    {SettingsSection::About, "settings-about"}};
    for (const auto& s : sections) {
        settingsView()->select(s.section);
        if (s.section == SettingsSection::Claude) {
            // The pane looks for the program after it is selected, so the picture waits for the
            // status part named "claudeFound". The cast gives null for another kind of pane, and
            // the wait then goes on.
            ASSERT_TRUE(waitUntil([&] {
                auto* pane = qobject_cast<ClaudeSettings*>(settingsView()->pane());
                return pane && pane->status()->objectName() == "claudeFound";
            }));
        }
        ASSERT_TRUE(waitUntil([&] { return !model.working(); }));
        shoot(s.name);
    }

    // Switching the assistant off while a chat works asks first.
    settingsView()->select(SettingsSection::Claude);
    // The last argument makes the inserted chat a working one. That makes the click on the switch
    // below ask first, without a real conversation.
    model.claude().insertForTesting("c-trabajando", "repo", true);
    auto* claude = qobject_cast<ClaudeSettings*>(settingsView()->pane());
    ASSERT_TRUE(claude);
    claude->enabledSwitch()->click();
    // The dialog does not exist until the click asks for it, so the pointer is tested before its
    // visibility.
    ASSERT_TRUE(waitUntil([&] { return claude->offDialog() && claude->offDialog()->isVisible(); }));
    shoot("settings-claude-confirmation");
    // Rejecting answers no and leaves the switch on. The wait for a null pointer makes sure the
    // dialog no longer covers the pictures that follow.
    claude->offDialog()->reject();
    ASSERT_TRUE(waitUntil([&] { return !claude->offDialog(); }));

    // The text scale is one object shared by the whole process, so it goes back to 1.0 at the end
    // for the tests that run after this one.
    TextScale::shared().setFactor(1.5);
    window->resize(1000, 720);
    model.setScreen(Screen::Home);
    // Waiting for the window to reach Home matters here: setting the model's screen does not by
    // itself show that the window has changed its page.
    ASSERT_TRUE(waitUntil([&] { return window->detailScreen() == DetailScreen::Home; }));
    shoot("settings-home-1.5");
    model.setScreen(Screen::Settings);
    ASSERT_TRUE(waitUntil([&] { return settingsView() != nullptr; }));
    shoot("settings-screen-1.5");
    TextScale::shared().setFactor(1.0);
}

// Every screen of an open repository and the settings, light and dark, at 1280 × 800, at the
// default 1100 × 720, at 1000 × 700, and at the largest text ("Máximo") on 1280 × 800 and on
// 1000 × 700, as screens-<screen>-<look>.png.
TEST_F(WindowScreenshots, EveryScreenSizeAndPalette) {
    const QString root = sandbox_.makeRepository(
        "proyecto", {{"README.md", "# Proyecto\n"}, {"src/main.c", "int x;\n"}});
    // The text differs on each turn ("nota 1" to "nota 4"), because git refuses a commit that
    // changes nothing. The add is needed on the first turn, when the file is still unknown to git.
    for (int i = 1; i <= 4; ++i) {
        sandbox_.writeFile(root + "/notas.txt", "nota " + QByteArray::number(i) + "\n");
        sandbox_.git(root, {"add", "notas.txt"});
        sandbox_.git(root,
                     {"commit", "-q", "-m", QString("Añade la nota número %1 al proyecto").arg(i)});
    }
    sandbox_.writeFile(root + "/README.md", "# Proyecto\n\nCon una línea más.\n");
    sandbox_.writeFile(root + "/src/nuevo.c", "int y;\n");
    LumvaneApp app(LumvaneAppOptions{PlatformServices::system(), &activity_, {}});
    MainWindow* window = app.newWindow();
    window->resize(1280, 800);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    AppModel& model = app.model();
    ASSERT_NO_FATAL_FAILURE(openRepository(model, root));

    const struct {
        const char* name;
        Screen screen;
    } screens[] = {{"home", Screen::Home},        {"changes", Screen::Changes},
                   {"history", Screen::History},  {"branches", Screen::Branches},
                   {"sync", Screen::Remotes},     {"conflicts", Screen::Conflicts},
                   {"settings", Screen::Settings}};
    const struct {
        const char* name;
        QSize size;
        double factor;
    } looks[] = {{"1280x800", {1280, 800}, 1.0},
                 {"1100x720", {1100, 720}, 1.0},
                 {"1000x700", {1000, 700}, 1.0},
                 {"maximo", {1280, 800}, 1.5},
                 {"1000x700-maximo", {1000, 700}, 1.5}};
    // Two appearances, five looks and seven screens make 70 pictures from one app start, with
    // names such as screens-home-light-1280x800.png and screens-sync-dark-1000x700-maximo.png.
    for (const char* appearance : {"light", "dark"}) {
        AppearanceSetting::shared().setValue(QString::fromLatin1(appearance));
        for (const auto& look : looks) {
            TextScale::shared().setFactor(look.factor);
            // A window does not shrink below its minimum size, so the size check further down also
            // catches a screen whose content is too large for the look.
            window->resize(look.size);
            for (const auto& screen : screens) {
                const QString name =
                    QStringLiteral("screens-%1-%2-%3")
                        .arg(QString::fromLatin1(screen.name), QString::fromLatin1(appearance),
                             QString::fromLatin1(look.name));
                model.setScreen(screen.screen);
                ASSERT_TRUE(waitUntil([&] { return !model.working(); }));
                // The resize, the new palette and the new text size have no wait of their own.
                // This pause lets them reach the screen along with the change of page.
                testing::settle(std::chrono::milliseconds(150));
                const QImage image = window->screen()->grabWindow(window->winId()).toImage();
                EXPECT_EQ(image.size(), look.size) << name.toStdString();
                EXPECT_FALSE(blank(image)) << name.toStdString();
                image.save(testing::screenshotDir() + "/" + name + ".png");
            }
        }
    }
    // Both settings are shared by the whole process, so they go back to their usual values for the
    // tests after this one.
    TextScale::shared().setFactor(1.0);
    AppearanceSetting::shared().setValue(QStringLiteral("system"));
}

// The smallest window, 1000 × 700, at the normal text and at the largest ("Máximo"): each
// settings section, and the remotes screen with a remote whose name and address are longer than
// the window, as settings-<section>-1000x700[-maximo].png and
// remotes-long-name-1000x700[-maximo].png.
TEST_F(WindowScreenshots, SmallestWindow) {
    const QString root = sandbox_.makeRepository("proyecto", {{"README.md", "hola\n"}});
    const QString name =
        "servidor-de-copias-de-seguridad-del-equipo-de-diseño-y-comunicación-de-la-oficina-2026";
    // Port 1 of this machine: the check fails without leaving it.
    sandbox_.git(root, {"remote", "add", name,
                        "https://127.0.0.1:1/equipo/diseño-y-comunicación/copias-de-seguridad/"
                        "proyecto-con-un-nombre-todavía-mucho-más-largo.git"});
    {
        // The Claude Code section with all it shows: the program's place, and that it is missing.
        SettingsFile settings;
        settings.write("claudeEnabled", true);
        // Nothing in this test creates a program at this path, so the section comes to its
        // "claudeMissing" state, which the wait below looks for.
        settings.write("claudePath", sandbox_.folder("bin") + "/claude");
    }
    LumvaneApp app(LumvaneAppOptions{PlatformServices::system(), &activity_, {}});
    MainWindow* window = app.newWindow();
    // One value serves to resize the window, to wait for it and to check the picture, so the three
    // cannot disagree.
    const QSize size(1000, 700);
    window->resize(size);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    AppModel& model = app.model();
    ASSERT_NO_FATAL_FAILURE(openRepository(model, root));
    auto shoot = [&](const QString& shot) {
        // Waits for the size as well as the work, since the window can still be on its way to it.
        // A failure in here leaves this lambda and the loop goes on to the next picture.
        ASSERT_TRUE(waitUntil([&] { return !model.working() && window->size() == size; }));
        testing::settle(std::chrono::milliseconds(200));
        const QImage image = window->screen()->grabWindow(window->winId()).toImage();
        EXPECT_EQ(image.size(), size) << shot.toStdString();
        EXPECT_FALSE(blank(image)) << shot.toStdString();
        image.save(testing::screenshotDir() + "/" + shot + ".png");
    };

    const struct {
        SettingsSection section;
        const char* name;
    } sections[] = {
        {SettingsSection::General, "general"},   {SettingsSection::Git, "git"},
        {SettingsSection::Accounts, "accounts"}, {SettingsSection::AI, "ai"},
        {SettingsSection::Claude, "claude"},     {SettingsSection::Appearance, "appearance"},
        {SettingsSection::About, "about"}};
    // The second value ends the file name: General is saved as settings-general-1000x700.png on
    // the first pass and settings-general-1000x700-maximo.png on the second. Seven sections and
    // the remotes screen over two passes make 16 pictures.
    for (const auto& [factor, look] : {std::pair{1.0, ""}, std::pair{1.5, "-maximo"}}) {
        TextScale::shared().setFactor(factor);
        // The second pass comes here from the remotes screen, so the settings view has to be
        // waited for on each pass and not just on the first.
        model.setScreen(Screen::Settings);
        ASSERT_TRUE(waitUntil([&] { return window->findChild<SettingsView*>() != nullptr; }));
        for (const auto& s : sections) {
            window->findChild<SettingsView*>()->select(s.section);
            if (s.section == SettingsSection::Claude) {
                ASSERT_TRUE(waitUntil([&] {
                    auto* pane =
                        qobject_cast<ClaudeSettings*>(window->findChild<SettingsView*>()->pane());
                    return pane && pane->status()->objectName() == "claudeMissing";
                }));
            }
            shoot(QStringLiteral("settings-%1-1000x700%2").arg(s.name, look));
        }
        model.setScreen(Screen::Remotes);
        // The new screen checks the remote again; the rows it replaces are hidden.
        ASSERT_TRUE(waitUntil([&] {
            // The badge is looked for under the page now shown, and must be visible, so a hidden
            // row left from before cannot satisfy the wait. Its text says the check has ended,
            // which keeps a passing "checking" state out of the picture.
            QWidget* content = window->detailPane()->content();
            auto* badge =
                content ? content->findChild<ConnectionBadge*>("connectionBadge") : nullptr;
            return badge && badge->isVisible() && badge->text() == "Sin conexión";
        }));
        shoot(QStringLiteral("remotes-long-name-1000x700%1").arg(look));
    }
    TextScale::shared().setFactor(1.0);
}

// The busy alert and the question before removing its lock, at 1000×700: a terminal open in
// the folder (its lock offered once its time has come) and a git at work (nothing offered).
TEST_F(WindowScreenshots, LockAlerts) {
    const QString root = sandbox_.makeRepository("proyecto", {{"README.md", "hola\n"}});
    LumvaneApp app(LumvaneAppOptions{PlatformServices::system(), &activity_, {}});
    MainWindow* window = app.newWindow();
    window->resize(1000, 700);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    AppModel& model = app.model();
    ASSERT_NO_FATAL_FAILURE(openRepository(model, root));
    // Just the path: the test creates no lock file, because the errors are put straight into the
    // model.
    const QString lock = root + "/.git/index.lock";
    // A REPO_BUSY answer as the engine words it.
    const auto busy = [&](const Json& held, const Json& processes, const QString& detail) {
        // The "lock" entry is there when a lock is given and left out when `held` is null. The
        // message follows the same choice, so the wording and the data agree.
        Json data = {{"kind", "REPO_BUSY"}, {"detail", detail.toStdString()}};
        if (!held.is_null()) data["lock"] = held;
        data["processes"] = processes;
        const char* message = held.is_null()
                                  ? "Otro programa está usando el repositorio (index.lock). "
                                    "Espera a que termine e inténtalo de nuevo."
                                  : "El repositorio está bloqueado (index.lock): puede que otro "
                                    "programa lo esté usando.";
        return AgentError::fromErrorObject(
            {{"code", -32000}, {"message", message}, {"data", data}});
    };
    // The two processes differ in their "git" mark: bash merely has the folder open, while the
    // other is a git at work.
    const Json bash = {{"pid", 4799}, {"name", "bash"}, {"command", "bash"}, {"git", false}};
    const Json git = {{"pid", 4711}, {"name", "git"}, {"command", "git commit -a"}, {"git", true}};

    // The lock is given an age of 57 seconds, so the first picture can be taken before its removal
    // is offered and the second after it, without a long wait between them.
    model.setError(busy({{"path", lock.toStdString()}, {"identity", "1:2:3.0"}, {"ageSeconds", 57}},
                        Json::array({bash}),
                        QStringLiteral("El archivo de bloqueo «%1» se creó hace 57 segundos. "
                                       "«bash» (proceso 4799) está trabajando en la carpeta del "
                                       "repositorio.")
                            .arg(lock)));
    ASSERT_TRUE(waitUntil([&] { return window->alert() && window->alert()->isVisible(); }));
    grabArea(*window, "lock-alert-terminal", std::chrono::milliseconds(300));
    ErrorAlert* alert = window->alert();
    // The button is null until the offer is made, so its presence is what tells the two pictures
    // apart.
    ASSERT_TRUE(waitUntil([&] { return alert->removeLockButton() != nullptr; }));
    grabArea(*window, "lock-alert-terminal-offered", std::chrono::milliseconds(300));
    alert->removeLockButton()->click();
    ASSERT_TRUE(
        waitUntil([&] { return window->lockRemoval() && window->lockRemoval()->isVisible(); }));
    grabArea(*window, "lock-question-terminal", std::chrono::milliseconds(300));
    // Cancelling closes the question without removing anything, and leaves the window free for the
    // second alert.
    window->lockRemoval()->cancelButton()->click();

    // With a null lock there is nothing to remove, whatever the process list says. The button is
    // checked after the 300 ms pause of the grab, so the alert has had time to settle.
    model.setError(busy(nullptr, Json::array({git, bash}),
                        "fatal: Unable to create '" + lock + "': File exists."));
    ASSERT_TRUE(waitUntil([&] { return window->alert() && window->alert()->isVisible(); }));
    grabArea(*window, "lock-alert-git", std::chrono::milliseconds(300));
    EXPECT_EQ(window->alert()->removeLockButton(), nullptr);
    window->alert()->okButton()->click();
}

// The commonest colour of an area: the surface the text there is drawn on; and the colour in it
// that stands out most from that surface (its letters and symbol, at full ink), as ratio.
double inkContrast(const QImage& image, const QRect& area) {
    // Exact colours are counted. Smoothed letters bring in many blended shades between ink and
    // surface, and the two passes below pick the surface and the ink out of them.
    QHash<QRgb, int> counts;
    // Cutting the area to the image keeps the reads inside it. An area wholly outside counts
    // nothing, and the result is then 1.
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) ++counts[image.pixel(x, y)];
    QRgb surface = 0;
    // The starting value 0 is fully transparent and need not be among the counted colours, so the
    // first entry replaces it. Testing contains() first also keeps counts[surface] from inserting
    // an entry in the middle of the loop.
    for (auto it = counts.begin(); it != counts.end(); ++it)
        if (!counts.contains(surface) || it.value() > counts[surface]) surface = it.key();
    // 1 is the ratio of a colour with itself, the lowest there is. With 900 pixels of button, 80
    // of ink and 2 of a stray shade, the 900 are the surface, the 80 are measured, and the 2 are
    // passed over for being fewer than three.
    double strongest = 1;
    for (auto it = counts.begin(); it != counts.end(); ++it)
        if (it.value() >= 3)
            strongest = std::max(strongest, contrastRatio(QColor(it.key()), QColor(surface)));
    return strongest;
}

// The dark toolbar as the screen shows it: the branch menu's and the sync badge's letters read
// at 4.5:1 at least on their buttons ("2 por subir" read at 1.42:1).
TEST_F(WindowScreenshots, DarkToolbarReads) {
    const QString root = sandbox_.makeRepository("proyecto", {{"README.md", "hola\n"}});
    // A bare repository in the sandbox plays the server. Pushing with -u makes origin/main the
    // branch that main is compared with, and the two commits made after the push are the "2 por
    // subir" the badge has to show.
    const QString server = sandbox_.folder("servidor.git");
    sandbox_.git(server, {"init", "-q", "--bare", "-b", "main"});
    sandbox_.git(root, {"remote", "add", "origin", server});
    sandbox_.git(root, {"push", "-q", "-u", "origin", "main"});
    for (int i = 1; i <= 2; ++i) {
        sandbox_.writeFile(root + "/README.md", "hola " + QByteArray::number(i) + "\n");
        sandbox_.git(root, {"commit", "-q", "-am", QString("Cambio %1").arg(i)});
    }
    // Set before the app is built, so the toolbar is drawn dark from its first paint.
    AppearanceSetting::shared().setValue(QStringLiteral("dark"));
    LumvaneApp app(LumvaneAppOptions{PlatformServices::system(), &activity_, {}});
    MainWindow* window = app.newWindow();
    window->resize(1100, 720);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_NO_FATAL_FAILURE(openRepository(app.model(), root));
    auto* badge = window->findChild<QToolButton*>("syncBadge");
    auto* branch = window->findChild<QToolButton*>("branchMenu");
    ASSERT_TRUE(badge && branch);
    // The badge exists before the count does, so its text is waited for. Measuring sooner could
    // read the contrast of some other label.
    ASSERT_TRUE(waitUntil([&] { return badge->text() == "2 por subir"; }));
    testing::settle(std::chrono::milliseconds(200));
    const QImage image = window->screen()->grabWindow(window->winId()).toImage();
    image.save(testing::screenshotDir() + "/toolbar-dark.png");
    for (QToolButton* button : {badge, branch}) {
        SCOPED_TRACE(button->text().toStdString());
        // The button's corner is moved to the window's coordinates, which are those of the picture
        // because the grab is of the window itself at one pixel per point.
        const QRect area(button->mapTo(window, QPoint(0, 0)), button->size());
        // Two pixels come off each side so that the button's border is not taken for ink. A strong
        // border would otherwise pass the check for faint letters.
        EXPECT_GE(inkContrast(image, area.adjusted(2, 2, -2, -2)), 4.5);
    }
    AppearanceSetting::shared().setValue(QStringLiteral("system"));
}

// The chat's turn over: the same items, the chat at rest.
void stateIdle(ClaudeChat* chat) {
    // Built from the chat's own state and items, so everything else stays as it was. The number is
    // one past the chat's current one, which makes this snapshot the next in its sequence.
    ChatSnapshot snapshot;
    snapshot.chatId = chat->id();
    snapshot.seq = chat->seq() + 1;
    snapshot.state = chat->state();
    snapshot.state.running = false;
    snapshot.state.activity = ChatActivity::Idle;
    snapshot.items = chat->items();
    chat->reset(snapshot);
}

// One app start: the coding screen without the assistant program, then with it over a
// conversation (an expanded tool row and the working line), the commit-all sheet, and the
// conversation at the largest text in a 1000 × 720 window, as code-*.png.
TEST_F(WindowScreenshots, Code) {
    const QString root = sandbox_.makeRepository(
        "proyecto", {{"README.md", "# Proyecto\n"}, {"src/main.c", "int main(void) {}\n"}});
    // One tracked file changed and one new file: the same two that the conversation below reads
    // and writes, so the changes column agrees with the chat.
    sandbox_.writeFile(root + "/src/main.c", "int main(void) {\n    return 0;\n}\n");
    sandbox_.writeFile(root + "/nota.txt", "hola desde la nota\n");
    {
        SettingsFile settings;
        settings.write("claudeEnabled", true);
        // No program is put here, so the screen first comes up as unavailable. The path is changed
        // further down while the app is running.
        settings.write("claudePath", sandbox_.folder("bin") + "/claude");
    }
    LumvaneApp app(LumvaneAppOptions{PlatformServices::system(), &activity_, {}});
    MainWindow* window = app.newWindow();
    window->resize(1100, 720);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    AppModel& model = app.model();
    ASSERT_NO_FATAL_FAILURE(openRepository(model, root));

    auto shoot = [&](const QString& name) {
        grabArea(*window, name, std::chrono::milliseconds(300));
    };
    auto codeView = [&] { return window->findChild<CodeView*>(); };

    model.setScreen(Screen::Code);
    // The view is null until the window has built the page, so it is tested before its content is
    // asked for.
    ASSERT_TRUE(waitUntil(
        [&] { return codeView() && codeView()->content() == CodeView::Content::Unavailable; }));
    shoot("code-unavailable");

    // The program where the settings say, found again by "Reintentar".
    model.setClaudePath(QStringLiteral(LUMVANE_CLAUDE_PROGRAM));
    auto* retry = codeView()->unavailableState()->findChild<QPushButton*>("claudeRetry");
    ASSERT_TRUE(retry);
    retry->click();
    ASSERT_TRUE(waitUntil([&] { return codeView()->content() == CodeView::Content::Columns; }));

    // A conversation in an exact state: a question, an answer, two tools and a turn running.
    const QString repoId = model.repo()->id;
    // Both chats carry the open repository's id, the first at rest and the second working. The
    // pointer to the second is kept, because the rest of the test drives it.
    model.claude().insertForTesting("c-0", repoId, false);
    ClaudeChat* chat = model.claude().insertForTesting("c-1", repoId, true);
    // In a raw string the \n stays as two characters, and the JSON parser turns it into a line
    // break. The edit's "added" count of 1 matches its single line, so the tool row's figures and
    // its text agree.
    const Json snapshot = Json::parse(R"j({
        "chatId": "c-1", "repo": "", "seq": 2,
        "state": {"running": true, "activity": "responding", "streamingText": "",
                  "queued": [], "streamedTokens": 412},
        "items": [
          {"id": "u1", "at": "2026-01-01T10:00:00Z", "kind": "user",
           "text": "Añade una nota con un saludo y revisa main.c"},
          {"id": "a1", "at": "2026-01-01T10:00:02Z", "kind": "assistant",
           "text": "Claro. Primero miro **main.c** y luego escribo `nota.txt`."},
          {"id": "t1", "at": "2026-01-01T10:00:03Z", "kind": "tool", "name": "Read",
           "summary": "src/main.c", "output": "int main(void) {\n    return 0;\n}"},
          {"id": "t2", "at": "2026-01-01T10:00:05Z", "kind": "tool", "name": "Write",
           "summary": "nota.txt",
           "edit": {"path": "nota.txt", "added": 1, "removed": 0,
                    "lines": [{"kind": "added", "text": "hola desde la nota"}]}}
        ]})j");
    // The conversation is decoded from its wire form, so a field that does not fit stops the test
    // here and not as an odd picture later.
    auto decoded = decodeWire<ChatSnapshot>(snapshot);
    ASSERT_TRUE(decoded.ok());
    ChatSnapshot state = std::move(decoded).value();
    // Counted back 14,000 ms from now and not from a fixed date, so the turn looks about 14
    // seconds old whenever the test is run.
    state.state.runStartedAtMs = double(QDateTime::currentMSecsSinceEpoch() - 14000);
    chat->reset(state);
    // Inserting a chat does not choose it. This makes it the one on screen, and the pane is then
    // waited for before its rows are used.
    model.setCodeChatId(QStringLiteral("c-1"));
    ASSERT_TRUE(waitUntil([&] { return codeView()->pane() && codeView()->pane()->isVisible(); }));
    ChatTranscriptModel* rows = codeView()->pane()->transcript()->transcript();
    // The row is found by its id and not by its place, so other rows in the transcript do not
    // matter. Opening the "Read" tool puts its output in the picture.
    for (int row = 0; row < rows->rowCount(); ++row)
        if (rows->index(row).data(ChatTranscriptModel::AutomationIdRole).toString() == "t1")
            rows->toggleExpanded(row);
    shoot("code-columns");

    // The commit-all sheet over the screen, once the chat is idle again.
    stateIdle(chat);
    auto* changes = codeView()->changes();
    auto* commitAll = changes->findChild<QPushButton*>("codeCommit");
    ASSERT_TRUE(commitAll);
    // Clicking a disabled button does nothing, so without this wait the sheet might not open. The
    // button becomes usable after the chat's change to idle has reached the column.
    ASSERT_TRUE(waitUntil([&] { return commitAll->isEnabled(); }));
    commitAll->click();
    ASSERT_TRUE(
        waitUntil([&] { return changes->commitSheet() && changes->commitSheet()->isVisible(); }));
    shoot("code-commit-sheet");
    // Rejecting the sheet commits nothing, so the changed files are still there for the pictures
    // that follow.
    changes->commitSheet()->reject();
    ASSERT_TRUE(
        waitUntil([&] { return !changes->commitSheet() || !changes->commitSheet()->isVisible(); }));

    // Working again, at the largest text.
    state.seq = chat->seq() + 1;
    // Uses the kept snapshot again, which still says the turn is running. Its number is asked of
    // the chat because the idle snapshot has moved it on.
    chat->reset(state);

    TextScale::shared().setFactor(1.5);
    window->resize(1000, 720);
    ASSERT_TRUE(waitUntil([&] { return window->width() == 1000; }));
    shoot("code-columns-1.5");
    TextScale::shared().setFactor(1.0);

    // An edit waiting for leave, with its always choice: of a file beside the repository at the
    // window's first size (the card tells its whole path), and of one inside and one beside at
    // 1000 × 700 at the largest text. The card's texts and buttons are whole, inside its box
    // (which scrolls in its area when the pane is too short for it).
    const QString outside = QFileInfo(root).canonicalPath() + "/nota-fuera.txt";
    // Last, a write of the repository's Git folder and one of a protected place: each marked
    // with its own warning, with no always choice.
    enum class Mark { None, GitWrite, ProtectedPlace };
    const QString gitFile = root + "/.git/config";
    // The file column also decides a check: a row with `outside` must show the outside warning,
    // and the others must not. That path starts from the canonical parent of the repository's
    // folder, so links in the sandbox's path are already resolved in it.
    const struct {
        QSize size;
        double factor;
        QString file;
        const char* name;
        // Rows that name no mark get None, the plain edit that can be allowed for the whole chat.
        Mark mark = Mark::None;
    } looks[] = {{{1100, 720}, 1.0, outside, "code-permission"},
                 {{1000, 700}, 1.5, root + "/nota.txt", "code-permission-1000x700-maximo"},
                 {{1000, 700}, 1.5, outside, "code-permission-outside-1000x700-maximo"},
                 {{1100, 720}, 1.0, gitFile, "code-permission-git", Mark::GitWrite},
                 {{1100, 720}, 1.0, outside, "code-permission-protected", Mark::ProtectedPlace}};
    for (const auto& look : looks) {
        SCOPED_TRACE(look.name);
        ChatPermission asked;
        // Each look has its own request id, so its card stands for a new question and not for the
        // one before it asked again.
        asked.requestId = QString::fromLatin1(look.name);
        asked.toolName = QStringLiteral("Edit");
        asked.summary = QFileInfo(look.file).fileName();
        // Built with the JSON library and not by joining strings, so that any character in the
        // path comes out properly escaped.
        asked.inputJson =
            QString::fromStdString(Json{{"file_path", look.file.toStdString()}}.dump());
        if (look.mark == Mark::None)
            asked.allowAlways = QStringLiteral("Permitir Edit siempre en este chat");
        else
            asked.gitWrite = true;
        // A protected place has both marks set, as the branch above has already set gitWrite. The
        // checks below expect its own warning and not the Git one, so the protected mark has to
        // win when the card is built.
        if (look.mark == Mark::ProtectedPlace) asked.protectedPlace = true;
        state.seq = chat->seq() + 1;
        state.state.activity = ChatActivity::WaitingPermission;
        state.state.permission = asked;
        // The whole state is sent again with the request inside it. The turn stays running and the
        // conversation keeps its rows, and the card appears because the activity is now waiting
        // for permission.
        chat->reset(state);
        TextScale::shared().setFactor(look.factor);
        window->resize(look.size);
        ASSERT_TRUE(waitUntil([&] { return window->size() == look.size; }));
        // The size wait covers the window alone. The card still has to wrap its texts and buttons
        // for the new width, and the measurements below would be wrong before that.
        testing::settle(std::chrono::milliseconds(300));
        PermissionCard* card = codeView()->pane()->permissionCard();
        ASSERT_TRUE(card && card->isVisible());
        // The warning's accessible name must hold the whole path, even where the drawn text takes
        // several lines. No warning at all counts as an empty name, which is what the files inside
        // the repository expect.
        QWidget* warning = card->findChild<QWidget*>("claudeOutsideWarning");
        EXPECT_EQ(warning ? warning->accessibleName() : QString(),
                  look.file == outside ? PermissionCard::kOutsideRepository + outside : QString());
        // A part that was not created and one that is hidden give the same answer, so the checks
        // do not depend on which way the card leaves a warning out.
        auto shown = [&](const char* name) {
            QWidget* part = card->findChild<QWidget*>(name);
            return part && part->isVisible();
        };
        EXPECT_EQ(shown("claudeGitWarning"), look.mark == Mark::GitWrite);
        EXPECT_EQ(shown("claudeProtectedWarning"), look.mark == Mark::ProtectedPlace);
        // Stricter than the two checks above: for a marked request the button must not exist at
        // all, so being hidden is not enough.
        EXPECT_EQ(card->findChild<QWidget*>("claudeAllowAlways") != nullptr,
                  look.mark == Mark::None);
        // The card's box less 12 pixels at each side and 8 at the top, with nothing taken off the
        // bottom. For a card 400 wide and 200 high, the parts have to lie within x 12 to 387 and y
        // 8 to 199.
        const QRect box = card->rect().adjusted(12, 8, -12, 0);
        // The search goes through every level, so plain containers turn up too and are skipped.
        // Hidden parts are skipped as well, since their place and size need not be up to date.
        for (QWidget* part : card->findChildren<QWidget*>()) {
            auto* button = qobject_cast<QPushButton*>(part);
            auto* label = qobject_cast<QLabel*>(part);
            if (!(button || label) || !part->isVisible()) continue;
            SCOPED_TRACE(button ? button->text().toStdString() : label->text().toStdString());
            // A part can sit inside a nested container, so its corner is moved to the card's
            // coordinates before it is compared with the box.
            EXPECT_TRUE(box.contains(QRect(part->mapTo(card, QPoint(0, 0)), part->size())));
            // What counts as whole depends on the part. A wrapping button needs the height for the
            // width it was given, an ordinary one its full preferred width, and a wrapping label
            // its height for that width. Lying inside the box alone would not reveal cut letters.
            if (auto* wrapping = qobject_cast<WrappingButton*>(part)) {
                EXPECT_GE(part->width(), wrapping->minimumSizeHint().width());
                EXPECT_GE(part->height(), wrapping->heightForWidth(part->width()));
            } else if (button) {
                EXPECT_GE(part->width(), part->sizeHint().width());
            } else if (label->hasHeightForWidth()) {
                EXPECT_GE(part->height(), label->heightForWidth(part->width()));
            }
        }
        // Taken after the checks. They are EXPECTs, so a look that fails one still gets its
        // picture, which helps to see what went wrong.
        shoot(look.name);
    }
    TextScale::shared().setFactor(1.0);
}

}  // namespace
}  // namespace lumvane::app
