// Actions begun by keyboard on a screen of the main window and finished in a sheet: once the
// sheet is gone and the action is over, the keyboard is back on that screen, never on the
// sidebar's first button, even when the control it left was disabled, hidden or made again
// meanwhile.
#include "Lumvane/Agent/Json.h"
#include "Lumvane/Claude/ClaudeStore.h"
#include "Lumvane/UI/Code/CommitAllSheet.h"
#include "Lumvane/UI/Look/BigButton.h"
#include "Lumvane/UI/Repository/AddRemoteSheet.h"
#include "Lumvane/UI/Repository/ConflictResolverSheet.h"
#include "Lumvane/UI/Repository/ConflictsView.h"
#include "Lumvane/UI/Repository/SyncView.h"
#include "Lumvane/UI/Settings/GitHubCodeSheet.h"
#include "Lumvane/UI/Settings/SettingsView.h"
#include "Lumvane/UI/Window/AppActivity.h"
#include "Lumvane/UI/Window/LumvaneApp.h"
#include "Lumvane/UI/Window/MainWindow.h"
#include "Lumvane/UI/Window/PreviewSheet.h"
#include "apptesting/DesktopServices.h"
#include "apptesting/EventLoop.h"
#include "apptesting/GuiTest.h"
#include "apptesting/Sandbox.h"
#include "testing/fake_github.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace lumvane::app {
namespace {

using testing::runTask;
using testing::waitUntil;
using namespace std::chrono_literals;

// Puts a widget's class, object name and accessible name into failure messages. A null widget
// gives "nothing", so the final check can describe a lost focus without testing for it first.
QString describe(const QWidget* widget) {
    if (!widget) return QStringLiteral("nothing");
    return QString::fromLatin1(widget->metaObject()->className()) + u' ' + widget->objectName() +
           u' ' + widget->accessibleName();
}

// Records every control of the window outside its detail pane that the keyboard lands on.
struct LandedOutside {
    // The window is the connection's context object, so the slot also goes away if the window is
    // destroyed first.
    explicit LandedOutside(MainWindow* window) {
        connection = QObject::connect(
            qApp, &QApplication::focusChanged, window, [this, window](QWidget*, QWidget* now) {
                // `now` is null when no widget has the focus, which is not counted. A sheet is a
                // window of its own, so focus inside it fails the second test; what remains is
                // this window's controls outside the detail pane.
                if (now && now->window() == window && !window->detailPane()->isAncestorOf(now))
                    landed << describe(now);
            });
    }
    // The slot captures `this` and the window outlives each recorder, so the connection has to end
    // here or a later focus change would write to a destroyed list.
    ~LandedOutside() { QObject::disconnect(connection); }
    QStringList landed;
    QMetaObject::Connection connection;
};

// Plays the window manager: a sheet shown gets the keyboard, and once it is gone the window it
// belongs to has the keyboard back, on the next turn of the event loop. The offscreen platform
// hands the keyboard to a window shown a while later, by then maybe hidden again (a busy
// machine): a hidden window never keeps it.
class WindowManager : public QObject {
  public:
    // The filter sits on the application, so it sees the events of dialogs created later as well.
    // QObject's destructor removes it.
    explicit WindowManager(QWidget* window) : window_(window) {
        qApp->installEventFilter(this);
        connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* now) {
            if (now && !now->isVisible())
                QTimer::singleShot(0, window_, [this] {
                    // Looked up when the timer fires rather than when the focus changed: a sheet
                    // may have opened or closed in between, and the one on screen at that moment
                    // gets the keyboard before the window does.
                    QWidget* modal = QApplication::activeModalWidget();
                    QApplication::setActiveWindow(modal && modal->isVisible() ? modal : window_);
                });
        });
    }

  protected:
    // Only watches: each path returns false, so every event still reaches its receiver.
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* widget = qobject_cast<QDialog*>(watched);
        if (!widget) return false;
        if (event->type() == QEvent::Show) {
            // With the dialog as context, the call is dropped if the dialog is destroyed before
            // the next turn of the loop.
            QTimer::singleShot(0, widget, [widget] { QApplication::setActiveWindow(widget); });
        } else if (event->type() == QEvent::Hide && widget->parentWidget() &&
                   widget->parentWidget()->window() == window_) {
            // The context here is the main window, since the hidden dialog may be deleted before
            // the timer fires. The condition above limits this to dialogs whose parent lies in
            // this window.
            QTimer::singleShot(0, window_, [this] { QApplication::setActiveWindow(window_); });
        }
        return false;
    }

  private:
    QWidget* window_;
};

class FocusAfterSheets : public ::testing::Test {
  protected:
    void SetUp() override {
        // GitHub confirms a device sign-in once the gate file is there.
        github_ = std::make_unique<lumvane::testing::FakeGithub>(
            Json{{"tokens", {{"gho_ana", "ana"}}},
                 {"routes",
                  {{"POST /login/oauth/access_token",
                    {{{"gate", githubGate().toStdString()},
                      {"status", 200},
                      {"json", {{"access_token", "gho_ana"}, {"token_type", "bearer"}}}}}}}}});
        // Both addresses are set before the app is constructed, so whatever reads the environment
        // from then on finds the fake server.
        sandbox_.setEnvironment("LUMVANE_GITHUB_WEB", QByteArray::fromStdString(github_->web()));
        sandbox_.setEnvironment("LUMVANE_GITHUB_API", QByteArray::fromStdString(github_->api()));
        app_.emplace(LumvaneAppOptions{testing::noServices(), &activity_, WindowOptions{}});
        window_ = app_->newWindow();
        testing::showAndSettle(window_);
        QApplication::setActiveWindow(window_);
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_));
        manager_.emplace(window_);
        ASSERT_TRUE(waitUntil([&] { return model().hello() && model().recentsLoaded(); }));
    }
    // Takes the event filter away while the window and the app still exist; the fixture's members
    // are destroyed only after this.
    void TearDown() override { manager_.reset(); }

    AppModel& model() { return app_->model(); }

    // Waits for the model to be idle as well as for the repository, so that a case starts with no
    // work in progress. A failed assertion returns from this helper only, not from the test that
    // called it.
    void openRepository(const QString& root) {
        runTask(model().open(root));
        ASSERT_TRUE(waitUntil([&] { return model().repo() && !model().working(); }));
    }

    // Switches the screen and waits until the detail pane shows a visible `View` and the model is
    // idle. The cast is repeated at each poll because the content can be replaced meanwhile;
    // content of another type gives null, which callers check.
    template <class View>
    View* screen(Screen screen) {
        model().setScreen(screen);
        View* view = nullptr;
        waitUntil([&] {
            view = qobject_cast<View*>(window_->detailPane()->content());
            return view && view->isVisible() && !model().working();
        });
        testing::settle(50ms);
        return view;
    }

    // The modal sheet (or alert) that has the keyboard.
    static QWidget* sheetShown() {
        // Stays null if no modal widget appears in time, and the test asserts on that.
        QWidget* sheet = nullptr;
        waitUntil([&] {
            sheet = QApplication::activeModalWidget();
            return sheet && sheet->isVisible();
        });
        return sheet;
    }

    // Focus is given explicitly before the key, so the control really is where the keyboard was
    // when the sheet opened. A mouse-style click() would not establish that. The window must be
    // active first, or the focus would not take effect yet.
    static void press(QWidget* control) {
        ASSERT_TRUE(QTest::qWaitForWindowActive(control->window()));
        control->setFocus(Qt::TabFocusReason);
        QTest::keyClick(control, Qt::Key_Space);
    }

    QString githubGate() const { return sandbox_.root() + "/github-confirmed"; }

    // Members are destroyed in reverse order: the app goes before the activity object it points
    // to, and before the fake server and the sandbox.
    testing::Sandbox sandbox_;
    std::unique_ptr<lumvane::testing::FakeGithub> github_;
    ManualActivity activity_{true};
    std::optional<LumvaneApp> app_;
    MainWindow* window_ = nullptr;
    std::optional<WindowManager> manager_;
};

TEST_F(FocusAfterSheets, TheKeyboardStaysOnTheScreenOfTheAction) {
    const QString server = sandbox_.folder("servidor.git");
    sandbox_.git(server, {"init", "-q", "--bare", "-b", "main"});
    const QString conflict = sandbox_.makeConflictingRepository("conflicto");

    // The cases run in order on one window and one model, each opening what it needs. `begin`
    // returns null when its screen or control does not turn up, and the loop stops there.
    const struct {
        const char* what;
        std::function<QWidget*()> begin;       // opens the screen; the control to press
        std::function<void(QWidget*)> finish;  // ends the action in its sheet
        std::function<bool()> done;
    } cases[] = {
        {"Push on the home screen",
         [&]() -> QWidget* {
             // The bare server starts empty, so the new repository's commit is still to be pushed;
             // `done` then waits for the sync state to become UpToDate.
             const QString root = sandbox_.makeRepository("subir", {{"a.txt", "a\n"}});
             sandbox_.git(root, {"remote", "add", "origin", server});
             openRepository(root);
             QWidget* home = screen<QWidget>(Screen::Home);
             if (!home) return nullptr;
             for (QPushButton* button : home->findChildren<QPushButton*>())
                 if (button->text() == "Enviar cambios (Push)") return button;
             return nullptr;
         },
         [&](QWidget*) {
             ASSERT_TRUE(waitUntil([&] { return window_->previewSheet() != nullptr; }));
             press(window_->previewSheet()->confirmButton());
         },
         [&] {
             return !model().working() && model().status() &&
                    model().status()->sync == SyncState::UpToDate;
         }},
        {"Añadir remoto…",
         [&]() -> QWidget* {
             openRepository(sandbox_.makeRepository("sin-remoto", {{"a.txt", "a\n"}}));
             auto* sync = screen<SyncView>(Screen::Remotes);
             return sync && sync->noRemoteCard()
                        ? sync->noRemoteCard()->findChild<QPushButton*>("addRemoteInCard")
                        : nullptr;
         },
         [&](QWidget* sheet) {
             auto* add = qobject_cast<AddRemoteSheet*>(sheet);
             ASSERT_NE(add, nullptr);
             add->urlField()->setText(server);
             // Submits from the text field with Return, so here the keyboard is in a field, not on
             // a button, when the sheet closes.
             QTest::keyClick(add->urlField(), Qt::Key_Return);
         },
         [&] { return !model().working() && !model().remotes().isEmpty(); }},
        {"the GitHub connection",
         [&]() -> QWidget* {
             auto* settings = screen<SettingsView>(Screen::Settings);
             if (!settings) return nullptr;
             settings->select(SettingsSection::Accounts);
             testing::settle(50ms);
             return settings->pane()->findChild<QPushButton*>("githubConnect");
         },
         [&](QWidget* sheet) {
             ASSERT_NE(qobject_cast<GitHubCodeSheet*>(sheet), nullptr);
             // Nothing is pressed in this sheet: the gate file lets the token request succeed,
             // "gho_ana" belongs to user "ana", and `done` waits for that name and for the modal
             // to be gone.
             sandbox_.writeFile(githubGate(), "");
         },
         [&] {
             return model().githubUser() == QStringLiteral("ana") &&
                    QApplication::activeModalWidget() == nullptr;
         }},
        {"the chat's Commit…",
         [&]() -> QWidget* {
             const QString root = sandbox_.makeRepository("chat", {{"a.txt", "a\n"}});
             // Changes the committed "a" to "cambio", giving the commit one file to take; an empty
             // file list afterwards shows it went through.
             sandbox_.writeFile(root + "/a.txt", "cambio\n");
             openRepository(root);
             model().claude().setStatusForTesting(ClaudeStatus{true, {}, {}, {}});
             auto* code = screen<QWidget>(Screen::Code);
             return code ? code->findChild<QPushButton*>("codeCommit") : nullptr;
         },
         [&](QWidget* sheet) {
             auto* commit = qobject_cast<CommitAllSheet*>(sheet);
             ASSERT_NE(commit, nullptr);
             commit->setMessage("Cambio");
             press(commit->findChild<QPushButton*>("codeCommitConfirm"));
         },
         [&] {
             return !model().working() && model().status() && model().status()->files.isEmpty();
         }},
        {"closing the resolver",
         [&]() -> QWidget* {
             openRepository(conflict);
             // The merge and its preview are only preparation. They finish before the recorder
             // exists, so the focus moves they cause are not counted.
             model().merge("feat");
             if (!waitUntil([&] { return window_->previewSheet() != nullptr; })) return nullptr;
             window_->previewSheet()->confirmButton()->click();
             auto* view = screen<ConflictsView>(Screen::Conflicts);
             if (!view || !waitUntil([&] { return view->resolveButtons().size() == 1; }))
                 return nullptr;
             return view->resolveButtons().first();
         },
         [&](QWidget* sheet) {
             auto* resolver = qobject_cast<ConflictResolverSheet*>(sheet);
             ASSERT_NE(resolver, nullptr);
             ASSERT_TRUE(
                 waitUntil([&] { return resolver->body() == ConflictResolverSheet::Body::text; }));
             // The screen reads the repository again while the resolver is open.
             runTask(model().refresh());
             press(resolver->cancelButton());
         },
         [&] { return !model().working() && QApplication::activeModalWidget() == nullptr; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget* control = c.begin();
        ASSERT_NE(control, nullptr);
        ASSERT_TRUE(waitUntil([&] { return control->isEnabled() && control->isVisible(); }));
        // Created once the screen is ready and just before the press, and destroyed at the end of
        // each pass, so each case answers for its own focus moves only.
        LandedOutside outside(window_);
        press(control);
        QWidget* sheet = sheetShown();
        ASSERT_NE(sheet, nullptr);
        c.finish(sheet);
        ASSERT_TRUE(waitUntil(c.done));
        // The action can be over before the window is active again, so both are awaited before
        // looking at the focus.
        ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window_; }))
            << testing::windowsShown();
        // Leaves time for focus moves queued for later turns of the loop, which could otherwise
        // land after the checks.
        testing::settle(200ms);
        QWidget* focused = QApplication::focusWidget();
        EXPECT_TRUE(focused && window_->detailPane()->isAncestorOf(focused))
            << describe(focused).toStdString();
        // Stricter than the check above: a brief stop on the sidebar fails the case even if the
        // focus ends up in the detail pane.
        EXPECT_EQ(outside.landed, QStringList());
    }
}

}  // namespace
}  // namespace lumvane::app
