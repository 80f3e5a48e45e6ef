// What the window says when its settings file or its engine fails, and the way out: a notice
// for a settings file that cannot be read or saved, and the engine-unavailable page with
// "Reintentar" for an engine that keeps dying or never greets.
#include "Lumvane/SettingsFile.h"
#include "Lumvane/UI/Look/EmptyState.h"
#include "Lumvane/UI/Window/AppActivity.h"
#include "Lumvane/UI/Window/LumvaneApp.h"
#include "apptesting/DesktopServices.h"
#include "apptesting/EventLoop.h"
#include "apptesting/GuiTest.h"
#include "apptesting/ReadOnlyFile.h"
#include "apptesting/Sandbox.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ostream>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace lumvane::app {
namespace {

using namespace std::chrono_literals;
using testing::settle;
using testing::waitUntil;

// Runs a LumvaneApp with one window in a sandbox, breaks its settings file or its engine, and
// checks the words shown, the bytes left on disk and the way back. The shared fixture creates the
// app only on request, because the broken file or engine must be in place first. The settings
// cases differ in what lies at the settings path and go through one parameterised test. The engine
// tests put a shell script in the engine's place, which can be switched to the real engine before
// a retry. Files are compared through contents(), which gives an empty array for one that cannot
// be opened.
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class WindowTroubles : public ::testing::Test {
  protected:
    void makeApp(AppModelOptions options = {}) {
        app_.emplace(LumvaneAppOptions{testing::noServices(), &activity_, WindowOptions{}},
                     options);
    }

    MainWindow& openWindow() {
        MainWindow* window = app_->newWindow();
        testing::showAndSettle(window);
        return *window;
    }

    AppModel& model() { return app_->model(); }

    ::testing::AssertionResult started() {
        // Ready means that the engine has greeted and the recent list has loaded. When that does
        // not happen in time, the failure quotes the startup error, if there is one.
        if (waitUntil([&] { return model().hello() && model().recentsLoaded(); }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "not started; shown instead: "
               << model().startupError().value_or("(nothing)").toStdString();
    }

    // The settings notice shown on the window now, if any.
    static QMessageBox* notice(MainWindow& window) {
        // A closed box can remain a child of the window until its deferred deletion runs, so only
        // a visible one counts.
        for (auto* box : window.findChildren<QMessageBox*>("settingsNotice"))
            if (box->isVisible()) return box;
        return nullptr;
    }

    static QString detailOf(QMessageBox* box) {
        // This is the object name Qt itself gives the label for the informative text. The label
        // exists only when such text was set, hence the empty result without it.
        auto* label = box->findChild<QLabel*>("qt_msgbox_informativelabel");
        if (!label) return {};
        // The text contains a file path, which must not be interpreted as markup.
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        return label->text();
    }

    // Closes the box with "Aceptar" and waits until it is gone.
    static void accept(QMessageBox* box) {
        // QPointer turns null when the box is deleted, so the wait below may end by hiding or by
        // deletion without touching a dangling pointer.
        QPointer<QMessageBox> closing(box);
        auto* ok = box->findChild<QPushButton*>("okButton");
        ASSERT_NE(ok, nullptr);
        EXPECT_EQ(ok->text(), "Aceptar");
        ok->click();
        ASSERT_TRUE(waitUntil([&] { return !closing || !closing->isVisible(); }));
    }

    // Members are destroyed in reverse order: the app goes first, then the activity object it
    // holds a pointer to, and the sandbox with its files last.
    testing::Sandbox sandbox_;
    ManualActivity activity_{true};
    std::optional<LumvaneApp> app_;
};

// ---- The settings file ----------------------------------------------------------------------

struct SettingsCase {
    const char* name;
    // Content writes the given bytes as the settings file. Folder puts a directory at that path,
    // so it can be neither read nor saved as a file. ReadOnly leaves a valid file that loads but
    // cannot be written.
    enum class Kind { Content, Folder, ReadOnly } kind;
    QByteArray content;  // for Content
};

// Makes GoogleTest name the case in its messages instead of dumping the parameter's bytes.
void PrintTo(const SettingsCase& c, std::ostream* out) {
    *out << c.name;
}

class WindowSettings : public WindowTroubles, public ::testing::WithParamInterface<SettingsCase> {};

// Damaged content gives one notice at the start, and later saves succeed. A folder gives one
// notice at the start and one at the first failed save. A read-only file loads without a word and
// gives only the notice about saving.
TEST_P(WindowSettings, TheTroubleIsSaidOnceAndNoByteIsLost) {
    const SettingsCase& c = GetParam();
    const QString path = SettingsFile::defaultPath();
    const QString folder = QFileInfo(path).absolutePath();
    const QString copy = path + ".bad";
    ASSERT_TRUE(QDir().mkpath(folder));
    // Declared outside the switch so that the file stays read-only until the test ends, not just
    // until its case is left.
    std::optional<testing::ReadOnlyFile> readOnly;
    const QByteArray readable = "{\"claudePath\": \"/usr/bin/claude\"}";
    switch (c.kind) {
        case SettingsCase::Kind::Content:
            sandbox_.writeFile(path, c.content);
            break;
        case SettingsCase::Kind::Folder:
            ASSERT_TRUE(QDir().mkpath(path));
            break;
        case SettingsCase::Kind::ReadOnly:
            sandbox_.writeFile(path, readable);
            readOnly.emplace(path);
            // Some users can write regardless of the permission bits, root for one, and then the
            // case cannot be set up.
            if (!readOnly->made()) GTEST_SKIP() << "no read-only file for this user here";
            break;
    }
    const bool unreadable = c.kind == SettingsCase::Kind::Content;

    makeApp();
    MainWindow& window = openWindow();
    ASSERT_TRUE(started());
    if (c.kind == SettingsCase::Kind::Folder) {
        ASSERT_TRUE(waitUntil([&] { return notice(window) != nullptr; }));
        QMessageBox* box = notice(window);
        EXPECT_EQ(box->text(), "No se pudieron leer los ajustes");
        EXPECT_EQ(detailOf(box),
                  "No se pudo abrir el archivo de ajustes, así que Lumvane usa los ajustes "
                  "iniciales y deja el archivo como está:\n" +
                      path);
        accept(box);
        // The closed box goes, as the app's own event loop would see to.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        settle(100ms);
        EXPECT_EQ(notice(window), nullptr) << "said once";
    }
    if (unreadable) {
        ASSERT_TRUE(waitUntil([&] { return notice(window) != nullptr; }));
        QMessageBox* box = notice(window);
        EXPECT_EQ(box->text(), "No se pudieron leer los ajustes");
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        EXPECT_EQ(detailOf(box),
                  "El archivo de ajustes está dañado, así que Lumvane usa los ajustes iniciales. "
                  "Se guardó una copia del archivo en:\n" +
                      copy);
        // The copy exists from the start, and the damaged file itself stays as it was until a
        // setting changes.
        EXPECT_EQ(contents(copy), c.content);
        EXPECT_EQ(contents(path), c.content);
        accept(box);
    }

    // Two changes, as the settings screens make them.
    model().setClaudePath("/opt/claude/bin/claude");
    model().setClaudePath("/opt/otro/claude");
    settle(100ms);
    // With the damaged bytes kept in the copy, the file may be replaced. The second change must
    // leave that copy alone, or the readable file written by the first would take the place of the
    // user's original bytes.
    if (unreadable) {
        EXPECT_EQ(notice(window), nullptr) << "nothing more to say";
        // Parsing with exceptions off gives a discarded value for bad JSON, so a broken file fails
        // the comparison instead of throwing.
        EXPECT_EQ(Json::parse(contents(path).toStdString(), nullptr, false),
                  Json({{"claudePath", "/opt/otro/claude"}}));
        EXPECT_EQ(contents(copy), c.content);
        return;
    }
    // Only the folder and the read-only file get here. Both changes failed to save, yet a single
    // notice is expected.
    QMessageBox* box = notice(window);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "No se pudieron guardar los ajustes");
    EXPECT_EQ(detailOf(box),
              "Los cambios se aplican ahora, pero se perderán al cerrar Lumvane. Comprueba que "
              "se puede escribir en:\n" +
                  path);
    EXPECT_EQ(model().claudePath(), "/opt/otro/claude") << "the change applies";
    accept(box);
    settle(100ms);
    EXPECT_EQ(notice(window), nullptr) << "said once";
    // The failed saves must leave what was there: the folder is still a folder and the read-only
    // file keeps its bytes. No copy is made, since neither case had damaged content.
    if (c.kind == SettingsCase::Kind::Folder) {
        EXPECT_TRUE(QFileInfo(path).isDir());
    } else {
        EXPECT_EQ(contents(path), readable);
    }
    EXPECT_FALSE(QFileInfo::exists(copy));
}

// 100,000 nested arrays, each one closed, so the text is well formed and only its depth is a
// problem.
const QByteArray kDeep =
    "{\"claudeEnabled\": " + QByteArray(100000, '[') + QByteArray(100000, ']') + "}";

// The first text stops in the middle of "true". In the second, 1e400 is correct JSON grammar but
// exceeds the largest double, about 1.8e308. The case names become part of the test names, where
// GoogleTest accepts only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Kinds, WindowSettings,
    ::testing::Values(SettingsCase{"InvalidJson", SettingsCase::Kind::Content,
                                   "{\"claudeEnabled\": tru"},
                      SettingsCase{"NumberOutOfRange", SettingsCase::Kind::Content,
                                   "{\"textScale\": 1e400, \"claudeEnabled\": true}"},
                      SettingsCase{"NestedDeep", SettingsCase::Kind::Content, kDeep},
                      SettingsCase{"FolderInItsPlace", SettingsCase::Kind::Folder, {}},
                      SettingsCase{"ReadOnlyFile", SettingsCase::Kind::ReadOnly, {}}),
    [](const ::testing::TestParamInfo<SettingsCase>& info) { return info.param.name; });

// ---- The engine -------------------------------------------------------------------------------

class EngineTroubles : public WindowTroubles {
  protected:
    // Points the app at an engine that writes its process id, then runs the real engine (through
    // the recording wrapper) once the test calls `makeGood`, and until then does `otherwise`.
    void useEngine(const QString& otherwise) {
        // Read before the variable is replaced below; otherwise the script would name itself as
        // the real engine and run itself over and over.
        const QByteArray recording = qgetenv("LUMVANE_AGENT_PATH");
        ASSERT_FALSE(recording.isEmpty());
        const QString bin = sandbox_.folder("bin");
        good_ = bin + "/good";
        pids_ = bin + "/pids";
        const QString program = bin + "/lumvane-agent";
        // `$$` is the shell's process id, and `exec` keeps that id, so each line of the file is
        // the id of the engine process itself. The script looks for the `good` file at each start,
        // so makeGood() affects the next launch and not one already running.
        sandbox_.writeFile(program,
                           "#!/bin/sh\n"
                           "echo $$ >> '" +
                               pids_.toUtf8() +
                               "'\n"
                               "if [ -e '" +
                               good_.toUtf8() + "' ]; then exec '" + recording + "' \"$@\"; fi\n" +
                               otherwise.toUtf8() + "\n");
        // The kernel starts a script only with execute permission, and the shell then needs to
        // read it.
        ASSERT_TRUE(QFile::setPermissions(
            program, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::WriteOwner));
        // Both tests do this before makeApp(), so the very first launch already runs the script.
        sandbox_.setEnvironment("LUMVANE_AGENT_PATH", program.toUtf8());
    }

    // The script only asks whether this file exists, so it can be empty.
    void makeGood() { sandbox_.writeFile(good_, ""); }

    // The engine processes started so far, oldest first.
    QList<qint64> launched() const {
        QList<qint64> ids;
        // echo ends each id with a newline, so splitting leaves an empty last piece to skip:
        // "12\n34\n" gives 12 and 34.
        for (const QByteArray& line : contents(pids_).split('\n'))
            if (!line.isEmpty()) ids << line.toLongLong();
        return ids;
    }

    // The page shown instead of every screen, with its reason; none when another shows.
    static EmptyState* unavailablePage(MainWindow& window) {
        if (window.detailScreen() != DetailScreen::StartupError) return nullptr;
        return qobject_cast<EmptyState*>(window.detailPane()->content());
    }

    // "Reintentar" with a good engine: the window comes back.
    void retryWithAGoodEngine(MainWindow& window) {
        EmptyState* page = unavailablePage(window);
        ASSERT_NE(page, nullptr);
        auto* retry = page->findChild<QPushButton*>("retryButton");
        ASSERT_NE(retry, nullptr);
        EXPECT_EQ(retry->text(), "Reintentar");
        makeGood();
        // Counted before the click, so that exactly one launch can be attributed to it: 4 becomes
        // 5 after the dying engine, and 1 becomes 2 after the silent one.
        const qsizetype before = launched().size();
        retry->click();
        // The old error has to go with the click itself, as nothing has waited for the new engine
        // yet.
        EXPECT_FALSE(model().startupError().has_value());
        ASSERT_TRUE(started());
        EXPECT_FALSE(model().startupError().has_value());
        EXPECT_EQ(window.detailScreen(), DetailScreen::Welcome);
        EXPECT_EQ(launched().size(), before + 1);
        EXPECT_TRUE(model().agent().isRunning());
    }

    QString good_;
    QString pids_;
};

TEST_F(EngineTroubles, AnEngineThatKeepsDyingShowsWhyAndRetryBringsTheWindowBack) {
    // The script records its id and leaves at once with code 3, the number the reason below has to
    // quote.
    useEngine("exit 3");
    makeApp();
    MainWindow& window = openWindow();
    const QString reason =
        "El motor de Lumvane se cerró varias veces seguidas (la última, con "
        "el código 3) y no se ha vuelto a iniciar.";
    ASSERT_TRUE(waitUntil([&] { return model().startupError() == reason; }))
        << model().startupError().value_or("(none)").toStdString();
    EmptyState* page = unavailablePage(window);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->descriptionLabel()->text(), reason);
    // The first launch and three restarts; then no more.
    settle(800ms);
    // The pause before this gives a further restart time to add a fifth id.
    EXPECT_EQ(launched().size(), 4);
    retryWithAGoodEngine(window);
}

TEST_F(EngineTroubles, AnEngineThatNeverGreetsIsEndedAndRetryBringsTheWindowBack) {
    // cat reads its input and writes nothing back, so the process stays alive without a greeting.
    // `exec` matters here: the recorded id is then that of cat, the process that has to be ended.
    useEngine("exec cat >/dev/null");
    // Long enough for the good engine of the retry to greet on a busy machine.
    makeApp(AppModelOptions{.greetingTimeLimit = 5s});
    MainWindow& window = openWindow();
    const QString reason = "El motor de Lumvane no respondió al iniciarse.";
    ASSERT_TRUE(waitUntil([&] { return model().startupError() == reason; }))
        << model().startupError().value_or("(none)").toStdString();
    EmptyState* page = unavailablePage(window);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->descriptionLabel()->text(), reason);
    // A silent engine is not started again by itself, unlike one that exits.
    ASSERT_EQ(launched().size(), 1);
    EXPECT_FALSE(model().agent().isRunning());
    // Signal 0 delivers nothing and only asks whether the process exists. A process that has ended
    // but not been waited for still counts as existing, so this also requires that it was reaped.
    EXPECT_NE(::kill(pid_t(launched().first()), 0), 0) << "the silent engine was ended";
    retryWithAGoodEngine(window);
}

}  // namespace
}  // namespace lumvane::app
