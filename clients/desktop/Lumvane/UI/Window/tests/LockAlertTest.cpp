// A lock file that keeps the engine's writes out, offered for removal in the error alert once it
// is old enough: the window asks first, with "Cancelar" the default, and the engine then removes
// the very file that was shown. Offscreen over the real engine.
#include "Lumvane/ActionSteps.h"
#include "Lumvane/Agent/Json.h"
#include "Lumvane/Agent/RepositoryRequests.h"
#include "Lumvane/UI/Repository/ChangesView.h"
#include "Lumvane/UI/Repository/CommitBar.h"
#include "Lumvane/UI/Window/AppActivity.h"
#include "Lumvane/UI/Window/BusyText.h"
#include "Lumvane/UI/Window/ErrorAlert.h"
#include "Lumvane/UI/Window/LockRemoval.h"
#include "Lumvane/UI/Window/LumvaneApp.h"
#include "apptesting/DesktopServices.h"
#include "apptesting/EventLoop.h"
#include "apptesting/GuiTest.h"
#include "apptesting/Sandbox.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <algorithm>

namespace lumvane::app {
namespace {

using namespace std::chrono_literals;
using testing::runTask;
using testing::waitUntil;

// What a dialog's buttons say, left to right.
QStringList buttonTexts(QMessageBox* box) {
    QList<QAbstractButton*> buttons = box->buttons();
    std::sort(buttons.begin(), buttons.end(), [](QAbstractButton* a, QAbstractButton* b) {
        return a->mapToGlobal(QPoint()).x() < b->mapToGlobal(QPoint()).x();
    });
    QStringList texts;
    for (QAbstractButton* button : buttons) texts << button->text();
    return texts;
}

// Presses a button as the accessibility bus does (a screen reader's default action); the press
// lands a moment later, as an animated click.
void pressThroughAccessibility(QAbstractButton* button) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
    ASSERT_NE(accessible, nullptr);
    ASSERT_NE(accessible->actionInterface(), nullptr);
    accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
}

// Sets a file's times `seconds` into the past.
void makeOlder(const QString& path, int seconds) {
    struct timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= seconds;
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

class LockAlert : public ::testing::Test {
  protected:
    // The changes screen the window shows now, if it does.
    ChangesView* changesView() const {
        QWidget* content = window_->detailPane()->content();
        if (!content) return nullptr;
        if (auto* changes = qobject_cast<ChangesView*>(content)) return changes;
        return content->findChild<ChangesView*>();
    }
    void SetUp() override {
        WindowOptions options;
        options.lockOfferAge = 2min;
        app_.emplace(LumvaneAppOptions{testing::noServices(), &activity_, options});
        window_ = app_->newWindow();
        testing::showAndSettle(window_);
        ASSERT_TRUE(waitUntil([&] { return model().hello() && model().recentsLoaded(); }));
    }
    void TearDown() override { stopHolder(); }

    // A three-minute-old index.lock in `root`, with a program at work in the repository's
    // folder; returns the lock's path.
    QString staleLockBehindAProgram(const QString& root) {
        const QString lock = root + "/.git/index.lock";
        sandbox_.writeFile(lock, "");
        makeOlder(lock, 3 * 60);
        holder_.setWorkingDirectory(root);
        holder_.start("sleep", {"1000"});
        EXPECT_TRUE(holder_.waitForStarted());
        return lock;
    }
    void stopHolder() {
        if (holder_.state() == QProcess::NotRunning) return;
        holder_.kill();
        holder_.waitForFinished();
    }

    AppModel& model() { return app_->model(); }

    testing::Sandbox sandbox_;
    ManualActivity activity_{true};
    std::optional<LumvaneApp> app_;
    MainWindow* window_ = nullptr;
    // A program at work in the repository: the engine does not take a lock from under it.
    QProcess holder_;
};

TEST_F(LockAlert, OfferedOnlyForALockOldEnough) {
    const BlockingLock lock{"/r/.git/index.lock", 0, "1:2:3.000000000"};
    const QString busy = QStringLiteral(
        "Otro programa está usando el repositorio (index.lock). Espera a que termine e inténtalo "
        "de nuevo.");
    const QString offer = QStringLiteral("Quitar el bloqueo\u2026");
    const struct {
        std::optional<qint64> age;  // none: the error carries no lock
        QStringList buttons;
    } cases[] = {
        {std::nullopt, {"Aceptar"}},
        {0, {"Aceptar"}},
        {119, {"Aceptar"}},
        {120, {offer, "Aceptar"}},
        {3 * 86400, {offer, "Aceptar"}},
    };
    for (const auto& c : cases) {
        const std::string label = c.age ? std::to_string(*c.age) : "none";
        AgentError error{"REPO_BUSY", busy, QStringLiteral("detalle")};
        if (c.age) {
            error.lock = lock;
            error.lock->ageSeconds = *c.age;
        }
        model().setError(error);
        ErrorAlert* alert = window_->alert();
        ASSERT_NE(alert, nullptr) << label;
        ASSERT_TRUE(waitUntil([&] { return alert->isVisible(); }));
        EXPECT_EQ(buttonTexts(alert), c.buttons) << label;
        EXPECT_EQ(alert->removeLockButton() != nullptr, c.buttons.size() == 2) << label;
        // The alert's default stays "Aceptar", offered or not.
        EXPECT_EQ(alert->defaultButton(), alert->okButton()) << label;
        alert->okButton()->click();
        EXPECT_EQ(window_->lockRemoval(), nullptr) << label;
    }

    for (const auto& [seconds, words] : std::initializer_list<std::pair<qint64, QString>>{
             {0, "hace 0 segundos"},
             {1, "hace 1 segundo"},
             {59, "hace 59 segundos"},
             {60, "hace 1 minuto"},
             {185, "hace 3 minutos"},
             {7200, "hace 2 horas"},
             {86400, "hace 1 día"},
             {3 * 86400 + 5, "hace 3 días"},
         }) {
        EXPECT_EQ(lockAgeText(seconds), words) << seconds;
    }
}

TEST_F(LockAlert, RemovalAsksFirstAndRemovesTheFileShown) {
    const QString root = sandbox_.makeRepository("proyecto", {{"a.txt", "hola\n"}});
    runTask(model().open(root));
    ASSERT_TRUE(model().repo().has_value());
    ASSERT_TRUE(waitUntil([&] { return !model().working(); }));
    sandbox_.writeFile(root + "/a.txt", "adiós\n");
    const QString lock = staleLockBehindAProgram(root);

    auto stageUntilTheAlert = [&]() -> ErrorAlert* {
        runTask(model().stage({"a.txt"}));
        ErrorAlert* alert = window_->alert();
        if (!alert || !waitUntil([&] { return alert->isVisible(); })) return nullptr;
        return alert;
    };

    // Enter on the confirmation cancels: nothing is removed.
    ErrorAlert* alert = stageUntilTheAlert();
    ASSERT_NE(alert, nullptr);
    ASSERT_TRUE(alert->error().lock.has_value());
    const BlockingLock shown = *alert->error().lock;
    const QList<BusyProcess> shownProcesses = alert->error().processes;
    EXPECT_EQ(shown.path, lock);
    EXPECT_GE(shown.ageSeconds, 3 * 60);
    ASSERT_NE(alert->removeLockButton(), nullptr);
    pressThroughAccessibility(alert->removeLockButton());
    ASSERT_TRUE(waitUntil([&] { return window_->lockRemoval() != nullptr; }));
    EXPECT_EQ(window_->alert(), nullptr);
    EXPECT_FALSE(model().error().has_value());
    LockRemovalConfirmation* confirmation = window_->lockRemoval();
    ASSERT_TRUE(waitUntil([&] { return confirmation->isVisible(); }));
    EXPECT_EQ(confirmation->textFormat(), Qt::PlainText);
    EXPECT_EQ(confirmation->text(),
              QStringLiteral("¿Quitar el archivo de bloqueo «%1»?").arg(lock));
    // An engine that names the processes at work there names the one holding the folder.
    QString findings =
        "Se creó hace 3 minutos. Si un programa de Git sigue trabajando en el repositorio, "
        "perderá su cambio.";
    if (!shownProcesses.isEmpty())
        findings += QStringLiteral(
                        "\nProgramas abiertos en la carpeta del repositorio: sleep (proceso %1).")
                        .arg(holder_.processId());
    EXPECT_EQ(confirmation->informativeText(), findings);
    EXPECT_EQ(buttonTexts(confirmation), (QStringList{"Quitar el bloqueo", "Cancelar"}));
    EXPECT_EQ(confirmation->defaultButton(), confirmation->cancelButton());
    testing::saveScreenshot(confirmation, "lock-removal");
    QTest::keyClick(confirmation, Qt::Key_Return);
    EXPECT_EQ(window_->lockRemoval(), nullptr);
    EXPECT_TRUE(QFile::exists(lock));
    EXPECT_TRUE(sandbox_.log().requests("repo.removeLock").isEmpty());

    // Confirmed, the engine is asked to remove that very file, and the write then goes through.
    alert = stageUntilTheAlert();
    ASSERT_NE(alert, nullptr);
    ASSERT_NE(alert->removeLockButton(), nullptr);
    const BlockingLock again = *alert->error().lock;
    EXPECT_EQ(again.identity, shown.identity);
    alert->removeLockButton()->click();
    confirmation = window_->lockRemoval();
    ASSERT_NE(confirmation, nullptr);
    pressThroughAccessibility(confirmation->removeButton());
    ASSERT_TRUE(waitUntil([&] { return !sandbox_.log().requests("repo.removeLock").isEmpty(); }));
    ASSERT_TRUE(waitUntil([&] { return !model().working(); }));
    const auto requests = sandbox_.log().requests("repo.removeLock");
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].params().value("path", ""), lock.toStdString());
    EXPECT_EQ(requests[0].params().value("identity", ""), again.identity.toStdString());
    EXPECT_FALSE(model().error().has_value());
    EXPECT_FALSE(QFile::exists(lock));
    EXPECT_TRUE(runTask(model().stage({"a.txt"})));
}

// A REPO_BUSY error as the engine words it: `lock` and `processes` as its data carries them.
AgentError busyError(const Json& lock, const Json& processes) {
    Json data = {{"kind", "REPO_BUSY"}, {"detail", "El archivo de bloqueo «index.lock» se creó."}};
    if (!lock.is_null()) data["lock"] = lock;
    if (!processes.is_null()) data["processes"] = processes;
    const char* message = lock.is_null()
                              ? "Otro programa está usando el repositorio (index.lock). Espera "
                                "a que termine e inténtalo de nuevo."
                              : "El repositorio está bloqueado (index.lock): puede que otro "
                                "programa lo esté usando.";
    return AgentError::fromErrorObject({{"code", -32000}, {"message", message}, {"data", data}});
}

Json lockAged(const Json& age) {
    return {{"path", "/r/.git/index.lock"}, {"identity", "1:2:3.000000000"}, {"ageSeconds", age}};
}

const Json kTerminal =
    Json::array({{{"pid", 4799}, {"name", "bash"}, {"command", "-bash"}, {"git", false}}});
const Json kGitAtWork = Json::array(
    {{{"pid", 4711}, {"name", "git"}, {"command", "git commit -a"}, {"git", true}},
     {{"pid", 4712}, {"name", "vim"}, {"command", "vim .git/COMMIT_EDITMSG"}, {"git", true}},
     {{"pid", 4799}, {"name", "bash"}, {"command", "-bash"}, {"git", false}}});

const QString kWorking = "Programas abiertos en la carpeta del repositorio: bash (proceso 4799).";
const QString kOffered = "Si ningún programa de Git lo usa, puedes quitarlo.";
const QString kGits =
    "Git sigue trabajando en el repositorio: «git commit -a» (proceso 4711), «vim "
    ".git/COMMIT_EDITMSG» (proceso 4712). Deja que termine o ciérralo antes de volver a "
    "intentarlo.";

// What the engine found shows under the title, and whether the lock may go now, later (and
// when), or not at all.
TEST_F(LockAlert, SaysWhatWorksThereAndWhenTheLockMayGo) {
    const struct {
        const char* what;
        AgentError error;
        QString findings;  // empty: none shown
        bool offeredNow;
    } cases[] = {
        {"an old lock, a terminal in the folder", busyError(lockAged(3 * 60), kTerminal),
         kWorking + "\n" + kOffered, true},
        {"a lock dated in the future: offered at once", busyError(lockAged(nullptr), nullptr),
         kOffered, true},
        {"a young lock", busyError(lockAged(30), kTerminal),
         kWorking + "\nSi ningún programa de Git lo usa, podrás quitarlo dentro de 90 segundos.",
         false},
        {"a git at work: no lock", busyError(nullptr, kGitAtWork),
         kGits + "\nProgramas abiertos en la carpeta del repositorio: bash (proceso 4799).", false},
        {"a git at work beside a lock: nothing offered", busyError(lockAged(3 * 60), kGitAtWork),
         kGits + "\nProgramas abiertos en la carpeta del repositorio: bash (proceso 4799).", false},
        {"nothing found", busyError(nullptr, nullptr), "", false},
    };
    for (const auto& c : cases) {
        model().setError(c.error);
        ErrorAlert* alert = window_->alert();
        ASSERT_NE(alert, nullptr) << c.what;
        ASSERT_TRUE(waitUntil([&] { return alert->isVisible(); }));
        QLabel* findings = alert->detailLabel();
        EXPECT_EQ(findings ? findings->text() : QString(), c.findings) << c.what;
        if (findings) {
            EXPECT_EQ(findings->textFormat(), Qt::PlainText) << c.what;
        }
        EXPECT_EQ(alert->removeLockButton() != nullptr, c.offeredNow) << c.what;
        EXPECT_EQ(alert->defaultButton(), alert->okButton()) << c.what;
        alert->okButton()->click();
    }
}

// A lock too young to be offered is offered by the same alert once its time comes: the button
// comes, the sentence says so, and whoever does not see it hears it; the keyboard stays where
// it was and reaches the new button.
TEST_F(LockAlert, ALockTooYoungIsOfferedWhenItsTimeComes) {
    const AgentError error = busyError(lockAged(115), kTerminal);
    model().setError(error);
    ErrorAlert* alert = window_->alert();
    ASSERT_NE(alert, nullptr);
    ASSERT_TRUE(waitUntil([&] { return alert->isVisible(); }));
    EXPECT_EQ(alert->detailLabel()->text(),
              kWorking +
                  "\nSi ningún programa de Git lo usa, podrás quitarlo dentro de 5 "
                  "segundos.");
    EXPECT_EQ(alert->removeLockButton(), nullptr);
    QWidget* focused = alert->focusWidget();
    ASSERT_NE(focused, nullptr);

    ASSERT_TRUE(waitUntil([&] { return alert->removeLockButton() != nullptr; }));
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->detailLabel()->text(), kWorking + "\n" + kOffered);
    EXPECT_EQ(buttonTexts(alert), (QStringList{"Quitar el bloqueo\u2026", "Aceptar"}));
    EXPECT_EQ(alert->defaultButton(), alert->okButton());
    EXPECT_EQ(alert->focusWidget(), focused) << "the keyboard stays where it was";
    EXPECT_TRUE(model().announcer().texts().contains("Ya puedes quitar el bloqueo"));
    bool reached = false;
    for (int step = 0; step < 6 && !reached; ++step) {
        QTest::keyClick(alert->focusWidget(), Qt::Key_Backtab);
        reached = alert->focusWidget() == alert->removeLockButton();
    }
    EXPECT_TRUE(reached) << "the new button is a Tab stop";

    // Taken from there, the question names what the engine found.
    pressThroughAccessibility(alert->removeLockButton());
    ASSERT_TRUE(waitUntil([&] { return window_->lockRemoval() != nullptr; }));
    LockRemovalConfirmation* question = window_->lockRemoval();
    ASSERT_TRUE(waitUntil([&] { return question->isVisible(); }));
    EXPECT_EQ(question->informativeText(),
              "Se creó hace 1 minuto. Si un programa de Git sigue trabajando en el repositorio, "
              "perderá su cambio.\n" +
                  kWorking);
    question->cancelButton()->click();
}

// The question shows the engine's path, names and command lines as written: a direction
// control shows instead of turning the rest around, markup stays text, a line break is a space;
// a lock dated in the future says its age cannot be known.
TEST_F(LockAlert, TheQuestionShowsOutsideTextAsWritten) {
    const BlockingLock lock{"/r/\u202Egnp.exe/.git/index.lock", std::nullopt, "1:2:3.000000000"};
    const QList<BusyProcess> processes = {
        {4799, "<b>ba\u202Esh</b>", "bash", false},
        {4800, "vim\nnano", "vim", false},
    };
    LockRemovalConfirmation question(lock, processes, window_);
    EXPECT_EQ(question.text(),
              "¿Quitar el archivo de bloqueo «/r/[U+202E]gnp.exe/.git/index.lock»?");
    EXPECT_EQ(question.informativeText(),
              "Su fecha está en el futuro: no se sabe cuándo se creó. Si un programa de Git sigue "
              "trabajando en el repositorio, perderá su cambio.\nProgramas abiertos en la carpeta "
              "del repositorio: <b>ba[U+202E]sh</b> (proceso 4799), vim nano (proceso 4800).");
    auto* label = question.findChild<QLabel*>("qt_msgbox_informativelabel");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);

    // A git's command line, long as it may be, is cut short.
    const QString command = "git add " + QString(200, u'a');
    const QString text = busyProcessesText({{4711, "git", command, true}});
    EXPECT_TRUE(text.startsWith("Git sigue trabajando en el repositorio: «git add aaa"))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("a\u2026» (proceso 4711)"))) << text.toStdString();
    EXPECT_LT(text.size(), 250);
}

// Once the lock is gone, the action that met it runs again as it was sent (a previewed one
// shows its preview again); one the window cannot send again is said to be free to retry.
TEST_F(LockAlert, TheActionThatMetTheLockRunsAgainOnceItIsGone) {
    const QString message = QStringLiteral("Cambio tras el bloqueo");
    const struct {
        const char* what;
        std::function<void(const QString& root)> prepare;
        std::function<void()> act;
        std::function<bool()> done;
    } cases[] = {
        {"staging", [](const QString&) {}, [&] { runTask(model().stage({"a.txt"})); },
         [&] {
             return model().status() && model().status()->files.size() == 1 &&
                    model().status()->files.first().staged &&
                    !model().status()->files.first().unstaged;
         }},
        {"a commit from the changes screen",
         [&](const QString& root) {
             sandbox_.git(root, {"add", "a.txt"});
         },
         [&] {
             model().setScreen(Screen::Changes);
             ASSERT_TRUE(waitUntil([&] { return changesView() != nullptr; }));
             ChangesView* changes = changesView();
             changes->setMessage(message);
             QPushButton* commit = changes->commitBar()->commitButton();
             ASSERT_TRUE(waitUntil([&] { return commit->isEnabled(); }));
             commit->click();
             ASSERT_TRUE(waitUntil([&] { return window_->alert() != nullptr; }));
             EXPECT_EQ(changes->message(), message) << "kept while the commit is refused";
         },
         [&] {
             // The message it took is done with once it is made.
             return !model().history().isEmpty() &&
                    model().history().first().commit.subject == message &&
                    model().announcer().texts().contains("Commit creado") && changesView() &&
                    changesView()->message().isEmpty();
         }},
        {"a discard, previewed first", [](const QString&) {},
         [&] {
             runTask(model().discard({"a.txt"}));
             ASSERT_TRUE(model().pending().has_value());
             runTask(model().confirm(*model().pending()));
         },
         [&] { return model().pending().has_value() && !model().working(); }},
    };
    int made = 0;
    for (const auto& c : cases) {
        const QString root = sandbox_.makeRepository(QStringLiteral("proyecto%1").arg(++made),
                                                     {{"a.txt", "hola\n"}});
        runTask(model().open(root));
        ASSERT_TRUE(waitUntil([&] { return !model().working() && model().status(); })) << c.what;
        sandbox_.writeFile(root + "/a.txt", "adiós\n");
        c.prepare(root);
        const QString lock = staleLockBehindAProgram(root);

        c.act();
        ErrorAlert* alert = window_->alert();
        ASSERT_NE(alert, nullptr) << c.what;
        ASSERT_TRUE(waitUntil([&] { return alert->isVisible(); })) << c.what;
        ASSERT_NE(alert->removeLockButton(), nullptr) << c.what;
        EXPECT_FALSE(c.done()) << c.what;
        alert->removeLockButton()->click();
        LockRemovalConfirmation* question = window_->lockRemoval();
        ASSERT_NE(question, nullptr) << c.what;
        question->removeButton()->click();
        EXPECT_TRUE(waitUntil([&] { return !QFile::exists(lock) && c.done(); })) << c.what;
        EXPECT_FALSE(model().error().has_value()) << c.what;
        EXPECT_EQ(window_->lockRemovedNote(), nullptr) << c.what;
        if (model().pending()) model().setPending(std::nullopt);
        stopHolder();
    }

    // A write the window did not start itself, and one that follows a failure still shown (a
    // step of something larger, as committing after staging everything): the lock goes, nothing
    // is sent again, and the window says so.
    const struct {
        const char* what;
        std::function<void()> write;
    } alone[] = {
        {"a write of the engine's own",
         [&] {
             auto refused = runTask(model().agent().call(
                 forRepository(requests::changesStage({"a.txt"}), model().repo()->id)));
             ASSERT_FALSE(refused.ok());
             ASSERT_NE(asAgentError(refused.error()), nullptr);
             model().setError(*asAgentError(refused.error()));
         }},
        {"a step after a failure still shown",
         [&] {
             model().setError(AgentError{"GIT_FAILED", "Falló git.", std::nullopt});
             runTask(model().stage({"a.txt"}));
         }},
    };
    for (const auto& c : alone) {
        const QString root = sandbox_.makeRepository(QStringLiteral("proyecto%1").arg(++made),
                                                     {{"a.txt", "hola\n"}});
        runTask(model().open(root));
        ASSERT_TRUE(waitUntil([&] { return !model().working(); })) << c.what;
        sandbox_.writeFile(root + "/a.txt", "adiós\n");
        const QString lock = staleLockBehindAProgram(root);
        c.write();
        ErrorAlert* alert = window_->alert();
        ASSERT_NE(alert, nullptr) << c.what;
        ASSERT_TRUE(waitUntil([&] { return alert->isVisible(); })) << c.what;
        ASSERT_NE(alert->removeLockButton(), nullptr) << c.what;
        const qsizetype stages = sandbox_.log().requests("changes.stage").size();
        alert->removeLockButton()->click();
        ASSERT_NE(window_->lockRemoval(), nullptr) << c.what;
        window_->lockRemoval()->removeButton()->click();
        ASSERT_TRUE(waitUntil([&] { return window_->lockRemovedNote() != nullptr; })) << c.what;
        QMessageBox* note = window_->lockRemovedNote();
        EXPECT_EQ(note->text(), "Bloqueo quitado");
        EXPECT_EQ(note->informativeText(), "Vuelve a intentar lo que estabas haciendo.");
        EXPECT_EQ(buttonTexts(note), QStringList{"Aceptar"});
        EXPECT_FALSE(QFile::exists(lock)) << c.what;
        EXPECT_EQ(sandbox_.log().requests("changes.stage").size(), stages)
            << c.what << ": nothing sent again";
        QTest::keyClick(note, Qt::Key_Return);
        EXPECT_EQ(window_->lockRemovedNote(), nullptr);
        stopHolder();
    }
}

}  // namespace
}  // namespace lumvane::app
