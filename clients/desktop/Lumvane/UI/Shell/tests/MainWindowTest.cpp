// The main window offscreen over the real engine (through the recording wrapper): what the
// detail pane shows, the start-up error and its retry, the error alert, the menus and text
// sizes, the refreshes, and several windows on one model.
#include "Lumvane/Agent/AccountAiRequests.h"
#include "Lumvane/UI/Code/ChatDraft.h"
#include "Lumvane/UI/Code/CodeView.h"
#include "Lumvane/UI/Look/EmptyState.h"
#include "Lumvane/UI/Look/FocusRing.h"
#include "Lumvane/UI/Look/IconMenu.h"
#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/ScaledFont.h"
#include "Lumvane/UI/Look/TextScale.h"
#include "Lumvane/UI/Repository/ChangesView.h"
#include "Lumvane/UI/Repository/CommitBar.h"
#include "Lumvane/UI/Repository/HistoryRows.h"
#include "Lumvane/UI/Settings/SettingsView.h"
#include "Lumvane/UI/Shell/AISheets.h"
#include "Lumvane/UI/Shell/AppActivity.h"
#include "Lumvane/UI/Shell/AppMenus.h"
#include "Lumvane/UI/Shell/AppearanceSetting.h"
#include "Lumvane/UI/Shell/BackupNotice.h"
#include "Lumvane/UI/Shell/ErrorAlert.h"
#include "Lumvane/UI/Shell/LumvaneApp.h"
#include "Lumvane/UI/Shell/PreviewSheet.h"
#include "Lumvane/UI/Shell/Sidebar.h"
#include "apptesting/DesktopServices.h"
#include "apptesting/EventLoop.h"
#include "apptesting/GuiTest.h"
#include "apptesting/ModelAccess.h"
#include "apptesting/Sandbox.h"
#include "testing/fake_service.h"

#include <gtest/gtest.h>

#include <QLineEdit>

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

namespace lumvane::app {
namespace {

using namespace std::chrono_literals;
using testing::runTask;
using testing::settle;
using testing::waitUntil;

class Window : public ::testing::Test {
  protected:
    LumvaneApp& makeApp(std::chrono::milliseconds statusPeriod = 30s,
                        PlatformServices services = testing::noServices()) {
        app_.emplace(
            LumvaneAppOptions{std::move(services), &activity_, WindowOptions{statusPeriod}});
        return *app_;
    }

    MainWindow& openWindow() {
        MainWindow* window = app_->newWindow();
        testing::showAndSettle(window);
        return *window;
    }

    AppModel& model() { return app_->model(); }
    AppModelTestAccess access() { return AppModelTestAccess(app_->model()); }

    void waitStarted() {
        ASSERT_TRUE(waitUntil([&] { return model().hello() && model().recentsLoaded(); }));
    }

    qsizetype sent(const QString& method) const { return sandbox_.log().requests(method).size(); }

    // Opens a new repository through the model and waits for its refresh.
    QString openRepository(const QString& name) {
        const QString root = sandbox_.makeRepository(name, {{"a.txt", "hola\n"}});
        runTask(model().open(root));
        EXPECT_TRUE(model().repo().has_value());
        EXPECT_TRUE(waitUntil([&] { return !model().working(); }));
        return root;
    }

    testing::Sandbox sandbox_;
    ManualActivity activity_{true};
    std::optional<LumvaneApp> app_;
};

QString className(QWidget* widget) {
    return widget ? QString::fromLatin1(widget->metaObject()->className()) : QString();
}

TEST_F(Window, TheDetailPaneFollowsTheFirstRuleThatApplies) {
    makeApp();
    MainWindow& window = openWindow();
    waitStarted();
    EXPECT_EQ(window.minimumSize(), QSize(980, 620));
    EXPECT_EQ(window.splitter()->sizes().first(), 220);
    EXPECT_EQ(window.sidebar()->minimumWidth(), 200);
    EXPECT_EQ(window.sidebar()->maximumWidth(), 280);
    const RepoInfo repo{"r1", "proyecto", "/tmp/proyecto"};
    const struct {
        bool startupError;
        Screen screen;
        bool open;
        DetailScreen shown;
        const char* widget;
    } cases[] = {
        {true, Screen::Home, true, DetailScreen::StartupError, "lumvane::app::EmptyState"},
        {true, Screen::Settings, true, DetailScreen::StartupError, "lumvane::app::EmptyState"},
        {true, Screen::Settings, false, DetailScreen::StartupError, "lumvane::app::EmptyState"},
        {false, Screen::Settings, false, DetailScreen::Settings, "lumvane::app::SettingsView"},
        {false, Screen::Settings, true, DetailScreen::Settings, "lumvane::app::SettingsView"},
        {false, Screen::Home, false, DetailScreen::Welcome, "lumvane::app::WelcomeView"},
        {false, Screen::Changes, false, DetailScreen::Welcome, "lumvane::app::WelcomeView"},
        {false, Screen::Code, false, DetailScreen::Welcome, "lumvane::app::WelcomeView"},
        {false, Screen::Home, true, DetailScreen::Home, "lumvane::app::HomeView"},
        {false, Screen::Changes, true, DetailScreen::Changes, "lumvane::app::ChangesView"},
        {false, Screen::History, true, DetailScreen::History, "lumvane::app::HistoryView"},
        {false, Screen::Branches, true, DetailScreen::Branches, "lumvane::app::BranchesView"},
        {false, Screen::Remotes, true, DetailScreen::Remotes, "lumvane::app::SyncView"},
        {false, Screen::Conflicts, true, DetailScreen::Conflicts, "lumvane::app::ConflictsView"},
        {false, Screen::Code, true, DetailScreen::Code, "lumvane::app::CodeView"},
    };
    for (const auto& c : cases) {
        const auto label = ::testing::Message() << "error " << c.startupError << " screen "
                                                << int(c.screen) << " open " << c.open;
        EXPECT_EQ(detailScreenFor(c.startupError, c.screen, c.open), c.shown) << label;
        access().setStartupError(c.startupError ? std::optional<QString>("sin git") : std::nullopt);
        access().setRepo(c.open ? std::optional<RepoInfo>(repo) : std::nullopt);
        model().setScreen(c.screen);
        EXPECT_EQ(window.detailScreen(), c.shown) << label;
        EXPECT_EQ(className(window.detailPane()->content()), c.widget) << label;
        EXPECT_EQ(window.windowTitle(), c.open ? "proyecto" : "Inicio") << label;
        EXPECT_EQ(window.repositoryToolBar()->isVisible(), c.open) << label;
    }

    // The coding screen is built anew over the open repository.
    access().setStartupError(std::nullopt);
    model().setScreen(Screen::Code);
    ASSERT_NE(qobject_cast<CodeView*>(window.detailPane()->content()), nullptr);

    // The chat draft belongs to the window: leaving the coding screen and coming back keeps it.
    ChatDraft* draft = window.environment().chatDraft;
    ASSERT_NE(draft, nullptr);
    draft->setText("a medias");
    draft->add({QUrl::fromLocalFile("/r/a.txt")});
    for (const Screen screen : {Screen::Changes, Screen::Settings, Screen::Code})
        model().setScreen(screen);
    EXPECT_EQ(window.environment().chatDraft, draft);
    EXPECT_EQ(draft->text(), "a medias");
    EXPECT_EQ(draft->attachmentPaths(), QStringList{"/r/a.txt"});
}

TEST_F(Window, AnEngineThatCannotStartShowsTheErrorUntilRetryStartsIt) {
    const QByteArray recording = qgetenv("LUMVANE_AGENT_PATH");
    const QString missing = sandbox_.folder("bin") + "/lumvane-agent";
    sandbox_.setEnvironment("LUMVANE_AGENT_PATH", missing.toUtf8());
    makeApp();
    MainWindow& window = openWindow();
    ASSERT_TRUE(waitUntil([&] { return model().startupError().has_value(); }));

    EXPECT_EQ(window.detailScreen(), DetailScreen::StartupError);
    auto* screen = qobject_cast<EmptyState*>(window.detailPane()->content());
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->titleLabel()->text(), "Git no está disponible");
    EXPECT_EQ(screen->descriptionLabel()->text(), *model().startupError());
    EXPECT_EQ(screen->descriptionLabel()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(model().startupError()->contains(missing)) << model().startupError()->toStdString();
    EXPECT_EQ(window.windowTitle(), "Inicio");
    EXPECT_TRUE(sandbox_.log().engineArguments().isEmpty());

    ASSERT_TRUE(QFile::link(QString::fromUtf8(recording), missing));
    auto* retry = screen->findChild<QPushButton*>("retryButton");
    ASSERT_NE(retry, nullptr);
    EXPECT_EQ(retry->text(), "Reintentar");
    retry->click();
    EXPECT_FALSE(model().startupError().has_value()) << "the error gives way at once";
    EXPECT_EQ(window.detailScreen(), DetailScreen::Welcome);
    waitStarted();
    EXPECT_FALSE(model().startupError().has_value());
    ASSERT_FALSE(sandbox_.log().methods().isEmpty());
    EXPECT_EQ(sandbox_.log().methods().first(), "agent.hello");
    EXPECT_EQ(window.windowTitle(), "Inicio");
}

// Every non-empty text of a visible label under `root`.
QStringList visibleTextsOf(QWidget* root) {
    QStringList texts;
    for (QLabel* label : root->findChildren<QLabel*>())
        if (label->isVisibleTo(root) && !label->text().isEmpty()) texts << label->text();
    return texts;
}

// What the alert shows, as a user reads it.
struct AlertLook {
    QString title;
    QString detail;       // empty: no detail shown
    QStringList buttons;  // left to right
};

AlertLook lookOf(ErrorAlert* alert) {
    AlertLook look;
    look.title = alert->text();
    QLabel* detail = alert->detailLabel();
    if (detail && !detail->text().isEmpty()) {
        EXPECT_EQ(detail->textFormat(), Qt::PlainText);
        look.detail = detail->text();
    }
    QList<QAbstractButton*> buttons = alert->buttons();
    std::sort(buttons.begin(), buttons.end(), [](QAbstractButton* a, QAbstractButton* b) {
        return a->mapToGlobal(QPoint()).x() < b->mapToGlobal(QPoint()).x();
    });
    for (QAbstractButton* button : buttons) look.buttons << button->text();
    return look;
}

TEST_F(Window, TheAlertShowsTheErrorAsPlainTextAndClosingItClearsTheError) {
    makeApp();
    MainWindow& window = openWindow();
    waitStarted();
    // 1,000 graphemes, every other one an e with a combining acute accent.
    const QString pair = QString::fromUtf8("e\u0301a");
    const QString thousand = pair.repeated(500);
    const QString fourHundred = pair.repeated(200);
    const QStringList both{"Explicar con IA", "Aceptar"};
    const QStringList okOnly{"Aceptar"};
    enum class Close { Ok, Escape, Window };
    const struct {
        QString message;
        std::optional<QString> detail;
        bool ai;
        AlertLook shown;
        Close close;
    } cases[] = {
        {"No se pudo subir", std::nullopt, false, {"No se pudo subir", "", okOnly}, Close::Ok},
        {"No se pudo subir", QString(""), true, {"No se pudo subir", "", both}, Close::Escape},
        // Git's own output stays out of the alert: it is kept for the AI's explanation.
        {"Largo", thousand, true, {"Largo", "", both}, Close::Window},
        {"Falló <b>push</b>",
         QString("fatal: https://ana:s3cret@host/r.git <i>x</i>"),
         false,
         {"Falló <b>push</b>", "", okOnly},
         Close::Ok},
        {"Tienes cambios sin guardar que se sobrescribirían. Haz un commit o descártalos antes "
         "de continuar.",
         QString("error: Your local changes to the following files would be overwritten by "
                 "checkout:\n\ta.txt\nPlease commit your changes or stash them before you switch "
                 "branches.\nAborting"),
         true,
         {"Tienes cambios sin guardar que se sobrescribirían. Haz un commit o descártalos antes "
          "de continuar.",
          "", both},
         Close::Ok},
        // Code marks around names are not shown as characters; a lone one is text.
        {"«a b» no es un nombre de rama válido. Evita espacios, `..`, `~`, `^`, `:` y `\\`.",
         std::nullopt,
         false,
         {"«a b» no es un nombre de rama válido. Evita espacios, .., ~, ^, : y \\.", "", okOnly},
         Close::Ok},
        {"Git no pudo completar `switch`: a ` b",
         std::nullopt,
         false,
         {"Git no pudo completar switch: a ` b", "", okOnly},
         Close::Ok},
    };
    for (const auto& c : cases) {
        access().setAiConfigured(c.ai);
        model().setError(AgentError{"GIT", c.message, c.detail});
        ErrorAlert* alert = window.alert();
        ASSERT_NE(alert, nullptr) << c.message.toStdString();
        ASSERT_TRUE(waitUntil([&] { return alert->isVisible(); }));
        EXPECT_EQ(alert->textFormat(), Qt::PlainText);
        const AlertLook look = lookOf(alert);
        EXPECT_EQ(look.title, c.shown.title);
        EXPECT_EQ(look.detail, c.shown.detail) << c.message.toStdString();
        EXPECT_EQ(look.buttons, c.shown.buttons) << c.message.toStdString();
        EXPECT_EQ(alert->windowTitle(), c.shown.title);
        EXPECT_FALSE(visibleTextsOf(alert).join("\n").contains("fatal"));
        EXPECT_FALSE(visibleTextsOf(alert).join("\n").contains("Please commit"));
        EXPECT_EQ(alert->error().detail, c.detail);
        if (c.message == "Falló <b>push</b>") testing::saveScreenshot(alert, "error-alert");

        QPointer<ErrorAlert> closing = alert;
        switch (c.close) {
            case Close::Ok:
                alert->okButton()->click();
                break;
            case Close::Escape:
                QTest::keyClick(alert, Qt::Key_Escape);
                break;
            case Close::Window:
                alert->close();
                break;
        }
        EXPECT_FALSE(model().error().has_value()) << c.message.toStdString();
        EXPECT_EQ(window.alert(), nullptr);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(closing.isNull());
    }
    EXPECT_EQ(alertDetail(std::nullopt), "");
    EXPECT_EQ(alertDetail(thousand), fourHundred);
    EXPECT_EQ(alertDetail(QString("fatal: https://ana:s3cret@host/r.git <i>x</i>")),
              "fatal: https://ana:***@host/r.git <i>x</i>");
}

TEST_F(Window, ExplainingAnErrorOpensTheAnswerOrBringsTheAlertBack) {
    QTemporaryDir chatLog;
    lumvane::testing::FakeService chat("chat_service.py",
                                       {QDir(chatLog.path()).filePath("log").toStdString()});
    makeApp();
    MainWindow& window = openWindow();
    waitStarted();
    ASSERT_TRUE(
        runTask(model().agent().call(requests::aiConfigure(
                    "custom", "clave", "modelo", QString::fromStdString(chat.base_url() + "/v1"))))
            .ok());
    access().setAiConfigured(true);

    const AgentError first{"GIT", "No se pudo subir", QString("rechazado")};
    for (int round = 0; round < 2; ++round) {
        model().setError(first);
        ASSERT_NE(window.alert(), nullptr);
        window.alert()->explainButton()->click();
        EXPECT_EQ(window.alert(), nullptr);
        EXPECT_FALSE(model().error().has_value());
        ASSERT_TRUE(waitUntil([&] { return window.answerSheet() != nullptr; })) << round;
        EXPECT_EQ(window.aiAnswer(), "Respuesta del servicio.");
        EXPECT_TRUE(window.answerSheet()->answerView()->label()->text().contains("Respuesta"));
        EXPECT_EQ(sandbox_.log().requests("ai.explainError").size(), round + 1);
        // Closing the sheet empties the answer; the next one opens a new sheet.
        QPointer<AIAnswerSheet> sheet = window.answerSheet();
        sheet->close();
        EXPECT_FALSE(window.aiAnswer().has_value());
        EXPECT_EQ(window.answerSheet(), nullptr);
    }

    // A failing explanation shows its own error in the alert and no answer.
    ASSERT_TRUE(runTask(model().agent().call(requests::aiClear())).ok());
    model().setError(first);
    window.alert()->explainButton()->click();
    ASSERT_TRUE(waitUntil([&] { return model().error().has_value() && !model().working(); }));
    EXPECT_EQ(model().error()->kind, "AI_NOT_CONFIGURED");
    ASSERT_NE(window.alert(), nullptr);
    EXPECT_EQ(window.alert()->text(), model().error()->message);
    EXPECT_EQ(window.answerSheet(), nullptr);
    EXPECT_FALSE(window.aiAnswer().has_value());
}

TEST_F(Window, MenusFollowTheRepositoryAndStepTheTextSize) {
    makeApp();
    MainWindow& window = openWindow();
    waitStarted();
    QApplication::setActiveWindow(&window);
    const auto action = [&](const char* name) { return window.findChild<QAction*>(name); };

    const QStringList fileMenu{"Nueva ventana",
                               "Abrir repositorio…",
                               "Clonar repositorio…",
                               "Crear repositorio…",
                               "Cerrar repositorio",
                               "",
                               "Actualizar",
                               "",
                               "Salir"};
    QStringList titles;
    for (QAction* item : window.findChild<QMenu*>("fileMenu")->actions()) titles << item->text();
    EXPECT_EQ(titles, fileMenu);
    EXPECT_EQ(action("cloneRepositoryAction")->shortcut(),
              QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));

    EXPECT_FALSE(action("closeRepositoryAction")->isEnabled());
    EXPECT_TRUE(action("refreshAction")->isEnabled());
    openRepository("uno");
    EXPECT_TRUE(action("closeRepositoryAction")->isEnabled());
    QTest::keyClick(&window, Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(model().repo().has_value()) << "Ctrl+Shift+W closes the repository";
    EXPECT_FALSE(action("closeRepositoryAction")->isEnabled());

    TextScale& scale = TextScale::shared();
    const struct {
        double from;
        Qt::Key key;
        double to;
    } steps[] = {
        {1.15, Qt::Key_Plus, 1.3}, {1.3, Qt::Key_Minus, 1.15}, {1.5, Qt::Key_Plus, 1.5},
        {0.9, Qt::Key_Minus, 0.9}, {1.2, Qt::Key_Plus, 1.15},  {1.2, Qt::Key_Minus, 0.9},
        {1.3, Qt::Key_0, 1.0},     {1.0, Qt::Key_Equal, 1.15},
    };
    for (const auto& s : steps) {
        scale.setFactor(s.from);
        QTest::keyClick(&window, s.key, Qt::ControlModifier);
        EXPECT_EQ(scale.factor(), s.to)
            << s.from << " " << QKeySequence(s.key).toString().toStdString();
        EXPECT_EQ(controlSizeOf(window.sidebar()),
                  s.to >= 1.3 ? ControlSize::Large : ControlSize::Regular);
    }
    EXPECT_EQ(largerTextFactor(1.2), 1.15);
    EXPECT_EQ(smallerTextFactor(1.2), 0.9);
}

TEST_F(Window, AppearanceAndSpanishTexts) {
    makeApp();
    // The app's icon from its resources, and the project's version.
    EXPECT_FALSE(QApplication::windowIcon().isNull());
    EXPECT_FALSE(QApplication::windowIcon().pixmap(64, 64).isNull());
    EXPECT_EQ(QCoreApplication::applicationVersion(), "0.1.0");
    const QColor systemWindow = QApplication::palette().color(QPalette::Window);
    const struct {
        QString setting;
        QColor window;
    } cases[] = {
        {"dark", darkPalette().color(QPalette::Window)},
        {"light", lightPalette().color(QPalette::Window)},
        {"", systemWindow},
        {"system", systemWindow},
    };
    for (const auto& c : cases) {
        AppearanceSetting::shared().setValue(c.setting);
        EXPECT_EQ(QApplication::palette().color(QPalette::Window), c.window)
            << c.setting.toStdString();
    }

    LumvaneApp::installTranslations(*qApp);
    EXPECT_EQ(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O).toString(QKeySequence::NativeText),
              "Control+Mayúsculas+O");
}

TEST_F(Window, ARemovedFolderClosesOnRefresh) {
    makeApp();
    MainWindow& window = openWindow();
    waitStarted();
    QApplication::setActiveWindow(&window);
    const QString root = openRepository("borrada");
    EXPECT_EQ(window.windowTitle(), "borrada");
    // The engine may still be writing into the repository it just opened (its commit graph):
    // the folder is gone once a removal finds nothing left.
    ASSERT_TRUE(waitUntil([&] { return QDir(root).removeRecursively(); }));

    QTest::keyClick(&window, Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return model().error().has_value(); }));
    const QString message = "La carpeta «" + root + "» no existe.";
    EXPECT_EQ(model().error()->message, message);
    ASSERT_NE(window.alert(), nullptr);
    EXPECT_EQ(window.alert()->text(), message);
    EXPECT_EQ(window.detailScreen(), DetailScreen::Welcome);
    EXPECT_EQ(window.windowTitle(), "Inicio");
}

// Every text the window shows now: labels, buttons and tool buttons that are visible.
QStringList visibleTexts(QWidget* window) {
    QCoreApplication::processEvents();
    QStringList texts;
    for (QLabel* label : window->findChildren<QLabel*>())
        if (label->isVisibleTo(window) && !label->text().isEmpty()) texts << label->text();
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
        if (button->isVisibleTo(window) && !button->text().isEmpty()) texts << button->text();
    return texts;
}

TEST_F(Window, UntilItsFirstRefreshLandsARepositoryShowsOnlyThatItIsLoading) {
    makeApp();
    MainWindow& window = openWindow();
    waitStarted();
    const QString before = openRepository("antes");
    sandbox_.writeFile(before + "/de-antes.txt", "x\n");
    runTask(model().refresh());
    const QString after = sandbox_.makeRepository("despues", {{"a.txt", "hola\n"}});
    sandbox_.writeFile(after + "/nuevo.txt", "n\n");
    sandbox_.writeFile(after + "/a.txt", "adiós\n");

    sandbox_.hold("history.log");
    const qsizetype logs = sent("history.log");
    model().open(after);  // runs on by itself until the held answer
    ASSERT_TRUE(waitUntil([&] { return sent("history.log") == logs + 1; }));
    ASSERT_TRUE(model().repo() && model().repo()->name == "despues");
    EXPECT_TRUE(model().repoLoading());
    const QStringList falseTexts{"HEAD separado",
                                 "Todavía no hay commits.",
                                 "Sin commits",
                                 "Haz tu primer commit desde Cambios.",
                                 "Sin cambios",
                                 "Todo está guardado en el último commit.",
                                 "No hay cambios pendientes. Todo está guardado.",
                                 "Cambios (0)",
                                 "main",
                                 "de-antes.txt"};
    for (const Screen screen : {Screen::Home, Screen::Changes, Screen::History, Screen::Branches,
                                Screen::Remotes, Screen::Conflicts}) {
        model().setScreen(screen);
        SCOPED_TRACE(int(screen));
        EXPECT_EQ(window.detailPane()->content()->objectName(), "repositoryLoading");
        const QStringList texts = visibleTexts(&window);
        for (const QString& text : falseTexts)
            EXPECT_FALSE(texts.contains(text)) << text.toStdString();
    }

    sandbox_.release();
    ASSERT_TRUE(waitUntil([&] { return !model().repoLoading() && !model().working(); }));
    EXPECT_EQ(className(window.detailPane()->content()), "lumvane::app::ConflictsView");
    model().setScreen(Screen::Changes);
    EXPECT_TRUE(visibleTexts(&window).contains("Cambios (2)"));
    EXPECT_TRUE(visibleTexts(&window).contains("main"));
}

TEST_F(Window, GitsRefusalsReadInSpanishWithGitsOutputKeptAside) {
    makeApp();
    MainWindow& window = openWindow();
    waitStarted();
    const QString plain = sandbox_.folder("carpeta-normal");
    const QString root = openRepository("cambio");
    sandbox_.git(root, {"switch", "-q", "-c", "otra"});
    sandbox_.writeFile(root + "/a.txt", "de otra\n");
    sandbox_.git(root, {"commit", "-q", "-am", "otra"});
    sandbox_.git(root, {"switch", "-q", "main"});
    sandbox_.writeFile(root + "/a.txt", "sin guardar\n");
    runTask(model().refresh());

    const struct {
        const char* what;
        std::function<void()> act;
        QString message;
    } cases[] = {
        {"a refused branch switch", [&] { runTask(model().checkout("otra")); },
         "Tienes cambios sin guardar que se sobrescribirían. Haz un commit o descártalos antes "
         "de continuar."},
        {"a plain folder", [&] { runTask(model().open(plain)); },
         "La carpeta no es un repositorio Git."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.act();
        ASSERT_TRUE(waitUntil([&] { return window.alert() && window.alert()->isVisible(); }));
        ErrorAlert* alert = window.alert();
        EXPECT_EQ(alert->text(), c.message);
        const QString shown = visibleTextsOf(alert).join("\n");
        for (const char* english : {"fatal", "error:", "Please", "not a git", "Aborting"})
            EXPECT_FALSE(shown.contains(english, Qt::CaseInsensitive)) << english;
        // Git's own words stay with the error for "Explicar con IA".
        EXPECT_TRUE(alert->error().detail && !alert->error().detail->isEmpty());
        alert->okButton()->click();
        EXPECT_FALSE(model().error());
    }
}

TEST_F(Window, ATypedCommitMessageIsKeptPerRepository) {
    makeApp();
    MainWindow& window = openWindow();
    waitStarted();
    const auto changesScreen = [&] {
        model().setScreen(Screen::Changes);
        return qobject_cast<ChangesView*>(window.detailPane()->content());
    };
    const QString first = openRepository("primero");
    ChangesView* changes = changesScreen();
    ASSERT_TRUE(changes);
    QTest::keyClicks(changes->commitBar()->messageField(), "Corrige la portada");

    // Away to the settings (to fix the identity, say) and back.
    model().setScreen(Screen::Settings);
    changes = changesScreen();
    ASSERT_TRUE(changes);
    EXPECT_EQ(changes->message(), "Corrige la portada");

    // Another repository has a draft of its own.
    openRepository("segundo");
    changes = changesScreen();
    ASSERT_TRUE(changes);
    EXPECT_EQ(changes->message(), "");
    QTest::keyClicks(changes->commitBar()->messageField(), "Otro");

    runTask(model().open(first));
    ASSERT_TRUE(waitUntil([&] { return !model().working() && !model().repoLoading(); }));
    changes = changesScreen();
    ASSERT_TRUE(changes);
    EXPECT_EQ(changes->message(), "Corrige la portada");
}

TEST_F(Window, StatusRefreshesComeEveryPeriodWhileActiveAndNeverOverlap) {
    const auto period = 300ms;
    makeApp(period);
    const qint64 shownAt = testing::monotonicMs();
    openWindow();
    waitStarted();
    openRepository("uno");
    const auto statuses = [&] { return sandbox_.log().requests("repo.status"); };

    // The first status-only request (a full refresh also reads the branches) comes one period
    // after the window showed: every earlier one belongs to a full refresh.
    const auto before = [&](const QString& method, qint64 time) {
        qsizetype count = 0;
        for (const auto& request : sandbox_.log().requests(method)) count += request.atMs < time;
        return count;
    };
    ASSERT_TRUE(waitUntil([&] { return statuses().size() > sent("branch.list"); }));
    const qint64 firstTick = shownAt + period.count();
    EXPECT_EQ(before("repo.status", firstTick), before("branch.list", firstTick));

    // While one waits for its answer no other one starts.
    sandbox_.hold("repo.status");
    const qsizetype held = statuses().size() + 1;
    ASSERT_TRUE(waitUntil([&] { return statuses().size() == held; }));
    settle(3 * period);
    EXPECT_EQ(statuses().size(), held);
    const qint64 releasedAt = testing::monotonicMs();
    sandbox_.release();
    ASSERT_TRUE(waitUntil([&] { return statuses().size() == held + 1; }));
    EXPECT_GE(statuses()[held].atMs, releasedAt + period.count());

    // Nothing while the app is in the background; a full refresh when it comes back.
    activity_.setActive(false);
    settle(period);
    const qsizetype background = statuses().size();
    const qsizetype branches = sent("branch.list");
    settle(3 * period);
    EXPECT_EQ(statuses().size(), background);
    activity_.setActive(true);
    EXPECT_TRUE(waitUntil([&] { return sent("branch.list") == branches + 1; }));
}

PendingPreview harmlessPreview() {
    PendingPreview pending;
    pending.preview.operation = "discard";
    pending.preview.title = "Descartar cambios";
    pending.preview.summary = "Se descartarán los cambios de 1 archivo(s).";
    pending.preview.canProceed = true;
    pending.preview.fileCount = 1;
    pending.preview.files = {"a.txt"};
    pending.preview.token = "tok";
    pending.confirmTitle = "Descartar";
    pending.action = [](QString, QString) -> QCoro::Task<Outcome> { co_return completed(); };
    return pending;
}

TEST_F(Window, TwoWindowsShareTheModelButNotTheirAnswers) {
    makeApp();
    MainWindow& first = openWindow();
    waitStarted();
    first.findChild<QAction*>("newWindowAction")->trigger();
    ASSERT_EQ(app_->windows().size(), 2);
    MainWindow& second = *app_->windows().last();
    testing::showAndSettle(&second);
    ASSERT_TRUE(waitUntil([&] { return sent("agent.hello") == 2; }));
    EXPECT_EQ(sandbox_.log().engineArguments().size(), 1) << "no second engine";

    openRepository("compartido");
    EXPECT_EQ(first.windowTitle(), "compartido");
    EXPECT_EQ(second.windowTitle(), "compartido");

    // One activation, one full refresh per window.
    activity_.setActive(false);
    const qsizetype branches = sent("branch.list");
    activity_.setActive(true);
    EXPECT_TRUE(waitUntil([&] { return sent("branch.list") == branches + 2; }));
    EXPECT_TRUE(waitUntil([&] { return !model().working(); }));

    model().setPending(harmlessPreview());
    ASSERT_NE(first.previewSheet(), nullptr);
    ASSERT_NE(second.previewSheet(), nullptr);
    QPointer<PreviewSheet> other = second.previewSheet();
    first.previewSheet()->confirmButton()->click();
    EXPECT_FALSE(model().pending().has_value());
    EXPECT_EQ(first.previewSheet(), nullptr);
    EXPECT_EQ(second.previewSheet(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(other.isNull()) << "closed in both windows";

    // The clone and publishing sheets follow the model's flags in every window, too.
    const struct {
        const char* name;
        std::function<void(bool)> set;
        std::function<bool()> flag;
        std::function<QDialog*(MainWindow&)> sheet;
    } flagged[] = {
        {"clone", [&](bool on) { model().setShowClone(on); }, [&] { return model().showClone(); },
         [](MainWindow& w) -> QDialog* { return w.cloneSheet(); }},
        {"publish", [&](bool on) { model().setShowPublish(on); },
         [&] { return model().showPublish(); },
         [](MainWindow& w) -> QDialog* { return w.publishSheet(); }},
    };
    for (const auto& f : flagged) {
        f.set(true);
        ASSERT_NE(f.sheet(first), nullptr) << f.name;
        ASSERT_NE(f.sheet(second), nullptr) << f.name;
        QTest::keyClick(f.sheet(second), Qt::Key_Escape);
        EXPECT_FALSE(f.flag()) << f.name;
        EXPECT_EQ(f.sheet(first), nullptr) << f.name;
        EXPECT_EQ(f.sheet(second), nullptr) << f.name;
    }
    model().setShowPublish(true);
    auto* close = first.publishSheet()->findChild<QPushButton*>("closeButton");
    EXPECT_EQ(close->text(), "Cerrar");
    close->click();
    EXPECT_FALSE(model().showPublish());

    first.setAiAnswer("Una respuesta");
    EXPECT_NE(first.answerSheet(), nullptr);
    EXPECT_EQ(second.answerSheet(), nullptr);
    EXPECT_FALSE(second.aiAnswer().has_value());

    // Announcements are raised on the active window.
    QApplication::setActiveWindow(&second);
    model().announce("Commit creado");
    EXPECT_EQ(second.findChild<QLabel*>("announcement")->text(), "Commit creado");
}

}  // namespace
}  // namespace lumvane::app

namespace lumvane::app {
namespace {

// The controls the Tab key stops on from the focused one, once round the window: each with the
// name a screen reader reads, and with the focus ring drawn around it unless it is a text field.
struct TabStops {
    QStringList nameless;
    QStringList unringed;
    int stops = 0;
};

TabStops tabRound(QWidget& window) {
    TabStops found;
    QList<QWidget*> seen;
    for (int step = 0; step < 120; ++step) {
        QWidget* focused = QApplication::focusWidget();
        if (!focused || seen.contains(focused)) break;
        seen << focused;
        ++found.stops;
        const QString what =
            QString::fromLatin1(focused->metaObject()->className()) + " " + focused->objectName();
        QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(focused);
        if (!spoken || spoken->text(QAccessible::Name).trimmed().isEmpty()) found.nameless << what;
        auto* ring = window.findChild<FocusRing*>();
        const bool textField = focused->inherits("QLineEdit") || focused->inherits("QTextEdit") ||
                               focused->inherits("QPlainTextEdit");
        if (!textField && (!ring || ring->widget() != focused || !ring->isVisible()))
            found.unringed << what;
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    return found;
}

TEST_F(Window, EveryTabStopHasANameAndARingAndOpeningFocusesTheScreen) {
    makeApp();
    MainWindow& window = openWindow();
    waitStarted();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    for (const Appearance appearance : {Appearance::Light, Appearance::Dark}) {
        SCOPED_TRACE(appearance == Appearance::Light ? "light" : "dark");
        QApplication::setPalette(appearance == Appearance::Light ? lightPalette() : darkPalette());
        window.sidebar()->addMenu()->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(waitUntil([&] { return window.sidebar()->addMenu()->hasFocus(); }));

        openRepository(appearance == Appearance::Light ? "claro" : "oscuro");
        // The keyboard lands on the opened repository's screen, not where the click was.
        ASSERT_TRUE(waitUntil([&] {
            QWidget* focused = QApplication::focusWidget();
            return focused && window.detailPane()->content() &&
                   window.detailPane()->content()->isAncestorOf(focused);
        })) << className(QApplication::focusWidget()).toStdString()
            << " " << QApplication::focusWidget()->objectName().toStdString() << " "
            << className(QApplication::focusWidget()->parentWidget()).toStdString();
        const TabStops home = tabRound(window);
        EXPECT_GT(home.stops, 8);
        EXPECT_EQ(home.nameless, QStringList()) << "on Home";
        EXPECT_EQ(home.unringed, QStringList()) << "on Home";
        testing::saveScreenshot(
            &window, appearance == Appearance::Light ? "focus-home-light" : "focus-home-dark");

        // The start screen with its repository cards.
        model().closeRepo();
        ASSERT_TRUE(waitUntil([&] { return window.detailScreen() == DetailScreen::Welcome; }));
        settle(std::chrono::milliseconds(100));
        window.sidebar()->addMenu()->setFocus(Qt::TabFocusReason);
        const TabStops start = tabRound(window);
        EXPECT_GT(start.stops, 3);
        EXPECT_EQ(start.nameless, QStringList()) << "on the start screen";
        EXPECT_EQ(start.unringed, QStringList()) << "on the start screen";
    }
    QApplication::setPalette(lightPalette());
}

}  // namespace
}  // namespace lumvane::app

namespace lumvane::app {
namespace {

// The texts that stayed at one size while the rest grew: the menu bar and its menus, the
// sidebar's "Ajustes" and History's commit titles.
TEST_F(Window, TheMenusAjustesAndCommitTitlesFollowTheTextScale) {
    makeApp();
    MainWindow& window = openWindow();
    for (const double factor : {1.0, 1.5, 0.9}) {
        SCOPED_TRACE(factor);
        TextScale::shared().setFactor(factor);
        const qreal body = Font::scaled(TextStyle::Body).pointSizeF();
        QList<std::pair<QString, QFont>> texts = {
            {"menu bar", window.menuBar()->font()},
            {"Ajustes", window.sidebar()->settingsButton()->font()},
            {"commit title", HistoryRowDelegate::subjectFont()},
        };
        for (QMenu* menu : window.menuBar()->findChildren<QMenu*>())
            texts.append({menu->title(), menu->font()});
        ASSERT_GT(texts.size(), 4);
        for (const auto& [what, font] : texts)
            EXPECT_EQ(font.pointSizeF(), body) << what.toStdString();
    }
    TextScale::shared().setFactor(1.0);
}

}  // namespace
}  // namespace lumvane::app

namespace lumvane::app {
namespace {

// Home never needs more width than the window gives it (its columns stack), and no screen shows
// a scroll bar with nothing to scroll.
TEST_F(Window, HomeFitsAndNoScrollBarShowsWithNothingToScroll) {
    makeApp();
    MainWindow& window = openWindow();
    waitStarted();
    openRepository("ancho");
    const struct {
        QSize size;
        double factor;
    } looks[] = {{{1000, 700}, 1.0}, {{1280, 800}, 1.5}, {{1280, 800}, 1.0}};
    for (const auto& look : looks) {
        SCOPED_TRACE(::testing::Message() << look.size.width() << " at " << look.factor);
        TextScale::shared().setFactor(look.factor);
        window.resize(look.size);
        for (const Screen screen : {Screen::Home, Screen::History, Screen::Branches,
                                    Screen::Remotes, Screen::Conflicts}) {
            SCOPED_TRACE(int(screen));
            model().setScreen(screen);
            settle(std::chrono::milliseconds(100));
            QWidget* content = window.detailPane()->content();
            ASSERT_NE(content, nullptr);
            for (auto* area : content->findChildren<QAbstractScrollArea*>()) {
                if (!area->isVisible()) continue;
                for (QScrollBar* bar : {area->verticalScrollBar(), area->horizontalScrollBar()})
                    EXPECT_FALSE(bar->isVisible() && bar->maximum() == 0)
                        << className(area).toStdString();
                EXPECT_FALSE(area->horizontalScrollBar()->isVisible())
                    << className(area).toStdString() << " scrolls sideways";
            }
            if (screen != Screen::Home) continue;
            auto* right = content->findChild<QWidget*>("homeRightColumn");
            ASSERT_NE(right, nullptr);
            const QRect placed(right->mapTo(content, QPoint(0, 0)), right->size());
            EXPECT_GE(placed.left(), 0);
            EXPECT_LE(placed.right(), content->width()) << "the right column is cut";
        }
    }
    TextScale::shared().setFactor(1.0);
}

}  // namespace
}  // namespace lumvane::app

namespace lumvane::app {
namespace {

QByteArray contentOf(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// After a discard the window says where the copy of the files is and shows that folder.
TEST_F(Window, ADiscardSaysWhereItsCopyIsAndShowsThatFolder) {
    testing::Recorded recorded;
    makeApp(30s, testing::recordingServices(recorded));
    MainWindow& window = openWindow();
    waitStarted();
    BackupNotice* notice = window.backupNotice();
    ASSERT_NE(notice, nullptr);
    EXPECT_FALSE(notice->isVisible());
    const QString root = openRepository("descartes");
    const auto discard = [&](const QByteArray& lost) {
        sandbox_.writeFile(root + "/a.txt", lost);
        runTask(model().refresh());
        runTask(model().discard({"a.txt"}));
        ASSERT_TRUE(model().pending());
        runTask(model().confirm(*model().pending()));
        ASSERT_FALSE(model().error()) << model().error()->message.toStdString();
    };

    discard("perdido\n");
    ASSERT_TRUE(waitUntil([&] { return notice->isVisible(); }));
    const QString first = notice->backupPath();
    EXPECT_TRUE(first.contains("/backups/descartes-")) << first.toStdString();
    EXPECT_EQ(contentOf(first + "/a.txt"), "perdido\n");
    EXPECT_EQ(contentOf(root + "/a.txt"), "hola\n");
    const QString said = "Cambios descartados. Copia de seguridad en «" + first + "».";
    EXPECT_EQ(notice->textLabel()->text(), said);
    EXPECT_EQ(model().announcer().texts().last(), said);
    EXPECT_EQ(notice->revealButton()->text(), "Mostrar en el gestor de archivos");
    testing::saveScreenshot(&window, "backup-notice");
    notice->revealButton()->click();
    EXPECT_EQ(recorded.revealed, QStringList{first});
    notice->closeButton()->click();
    EXPECT_FALSE(notice->isVisible());

    // The next discard names its own copy; opening another repository takes the notice away.
    settle(5ms);
    discard("otra vez\n");
    ASSERT_TRUE(waitUntil([&] { return notice->isVisible(); }));
    EXPECT_NE(notice->backupPath(), first);
    EXPECT_EQ(contentOf(notice->backupPath() + "/a.txt"), "otra vez\n");
    openRepository("otro");
    EXPECT_FALSE(notice->isVisible());
}

// The alert of a commit refused for want of a name and e-mail leads to them, and the message
// typed waits on the changes screen.
TEST_F(Window, ACommitWithoutIdentityLeadsToTheGitSettingsAndKeepsTheMessage) {
    makeApp();
    MainWindow& window = openWindow();
    waitStarted();
    const QString root = openRepository("sin-identidad");
    sandbox_.writeFile(sandbox_.home() + "/.gitconfig", "[commit]\n\tgpgsign = false\n");
    sandbox_.writeFile(root + "/a.txt", "cambio\n");
    sandbox_.git(root, {"add", "a.txt"});
    runTask(model().refresh());
    model().setScreen(Screen::Changes);
    auto* changes = qobject_cast<ChangesView*>(window.detailPane()->content());
    ASSERT_TRUE(changes);
    QTest::keyClicks(changes->commitBar()->messageField(), "Arregla la portada");
    changes->commitBar()->commitButton()->click();
    ASSERT_TRUE(waitUntil([&] { return window.alert() && window.alert()->isVisible(); }));
    ErrorAlert* alert = window.alert();
    EXPECT_EQ(alert->text(),
              "Configura tu nombre y correo de Git en Ajustes antes de hacer commit.");
    EXPECT_EQ(lookOf(alert).buttons, (QStringList{"Ir a Ajustes", "Aceptar"}));
    ASSERT_NE(alert->settingsButton(), nullptr);
    alert->settingsButton()->click();
    EXPECT_FALSE(model().error());
    EXPECT_EQ(model().screen(), Screen::Settings);
    auto* settings = qobject_cast<SettingsView*>(window.detailPane()->content());
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->section(), SettingsSection::Git);

    model().setScreen(Screen::Changes);
    changes = qobject_cast<ChangesView*>(window.detailPane()->content());
    ASSERT_TRUE(changes);
    EXPECT_EQ(changes->message(), "Arregla la portada");
    EXPECT_EQ(sandbox_.git(root, {"rev-list", "--count", "HEAD"}).trimmed(), "1");

    // Other errors offer no way to the settings.
    model().setError(AgentError{"INVALID_PARAMS", "No hay cambios preparados.", std::nullopt});
    ASSERT_TRUE(waitUntil([&] { return window.alert() && window.alert()->isVisible(); }));
    EXPECT_EQ(window.alert()->settingsButton(), nullptr);
    EXPECT_EQ(lookOf(window.alert()).buttons, QStringList{"Aceptar"});
    window.alert()->okButton()->click();
}

// The settings can always be left: by Escape, back to the screen they were opened from, and
// without a repository by "Inicio" and the product name, back to the start screen.
TEST_F(Window, TheSettingsCanAlwaysBeLeft) {
    makeApp();
    MainWindow& window = openWindow();
    waitStarted();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    Sidebar* sidebar = window.sidebar();
    SidebarItem* home = sidebar->item(Screen::Home);
    const auto pressEscape = [&] {
        QWidget* focused = QApplication::focusWidget();
        QTest::keyClick(focused ? focused : &window, Qt::Key_Escape);
    };

    // The first launch: no repository.
    const struct {
        const char* how;
        std::function<void()> leave;
    } ways[] = {
        {"Escape", pressEscape},
        {"Inicio", [&] { home->click(); }},
        {"Volver a la pantalla inicial", [&] { sidebar->welcomeButton()->click(); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        EXPECT_FALSE(home->isEnabled());
        EXPECT_FALSE(sidebar->welcomeButton()->isEnabled());
        sidebar->settingsButton()->click();
        ASSERT_EQ(window.detailScreen(), DetailScreen::Settings);
        EXPECT_TRUE(home->isEnabled());
        EXPECT_TRUE(sidebar->welcomeButton()->isEnabled());
        for (SidebarItem* row : sidebar->items()) {
            EXPECT_EQ(row->isEnabled(), row == home) << row->text().toStdString();
        }
        sidebar->settingsButton()->setFocus();
        way.leave();
        EXPECT_EQ(window.detailScreen(), DetailScreen::Welcome);
    }

    // With a repository, Escape goes back to the screen the settings were opened from, and
    // does nothing on the other screens.
    openRepository("abierto");
    model().setScreen(Screen::History);
    pressEscape();
    EXPECT_EQ(window.detailScreen(), DetailScreen::History);
    sidebar->settingsButton()->click();
    ASSERT_EQ(window.detailScreen(), DetailScreen::Settings);
    auto* settings = qobject_cast<SettingsView*>(window.detailPane()->content());
    ASSERT_TRUE(settings);
    settings->sectionButton(SettingsSection::Git)->click();
    // Escape in a field being typed into keeps the settings and what was typed.
    QLineEdit* field = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QLineEdit* edit : settings->findChildren<QLineEdit*>()) {
            if (edit->isVisible() && !edit->isReadOnly()) field = edit;
        }
        return field != nullptr;
    }));
    field->setFocus();
    field->setText(QStringLiteral("Ana sin guardar"));
    pressEscape();
    EXPECT_EQ(window.detailScreen(), DetailScreen::Settings);
    EXPECT_EQ(field->text(), QStringLiteral("Ana sin guardar"));
    settings->sectionButton(SettingsSection::Git)->setFocus();
    pressEscape();
    EXPECT_EQ(window.detailScreen(), DetailScreen::History);
    EXPECT_TRUE(waitUntil([&] {
        QWidget* focused = QApplication::focusWidget();
        return focused && window.detailPane()->content()->isAncestorOf(focused);
    })) << "the keyboard goes along to the screen shown";
}

}  // namespace
}  // namespace lumvane::app
