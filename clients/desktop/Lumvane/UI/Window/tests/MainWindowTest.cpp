// The main window offscreen over the real engine (through the recording wrapper): what the
// detail pane shows, the start-up error and its retry, the error alert, the menus and text
// sizes, the refreshes, and several windows on one model.
#include "Lumvane/Agent/AccountAiRequests.h"
#include "Lumvane/Agent/WireDecoding.h"
#include "Lumvane/Claude/ClaudeChat.h"
#include "Lumvane/Claude/ClaudeStore.h"
#include "Lumvane/UI/Code/ChatCards.h"
#include "Lumvane/UI/Code/ChatComposer.h"
#include "Lumvane/UI/Code/ChatDraft.h"
#include "Lumvane/UI/Code/ChatPane.h"
#include "Lumvane/UI/Code/CodeView.h"
#include "Lumvane/UI/Code/DraftEdit.h"
#include "Lumvane/UI/Look/ActionButtonStyle.h"
#include "Lumvane/UI/Look/Badge.h"
#include "Lumvane/UI/Look/BigButton.h"
#include "Lumvane/UI/Look/BorderedProminentStyle.h"
#include "Lumvane/UI/Look/EmptyState.h"
#include "Lumvane/UI/Look/FocusRing.h"
#include "Lumvane/UI/Look/IconMenu.h"
#include "Lumvane/UI/Look/MenuPicker.h"
#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/RelativeDate.h"
#include "Lumvane/UI/Look/ScaledFont.h"
#include "Lumvane/UI/Look/SegmentedPicker.h"
#include "Lumvane/UI/Look/TextScale.h"
#include "Lumvane/UI/Parts/AISheets.h"
#include "Lumvane/UI/Parts/AppearanceSetting.h"
#include "Lumvane/UI/Parts/FolderChooser.h"
#include "Lumvane/UI/Parts/FolderPanels.h"
#include "Lumvane/UI/Parts/PlatformServices.h"
#include "Lumvane/UI/Repository/ChangesView.h"
#include "Lumvane/UI/Repository/CommitBar.h"
#include "Lumvane/UI/Repository/HistoryRows.h"
#include "Lumvane/UI/Repository/HistoryView.h"
#include "Lumvane/UI/Repository/SyncView.h"
#include "Lumvane/UI/Settings/GitSettings.h"
#include "Lumvane/UI/Settings/SettingsSections.h"
#include "Lumvane/UI/Settings/SettingsView.h"
#include "Lumvane/UI/Start/RepoCard.h"
#include "Lumvane/UI/Window/AlertDetails.h"
#include "Lumvane/UI/Window/AppActivity.h"
#include "Lumvane/UI/Window/AppMenus.h"
#include "Lumvane/UI/Window/BackupNotice.h"
#include "Lumvane/UI/Window/ErrorAlert.h"
#include "Lumvane/UI/Window/LumvaneApp.h"
#include "Lumvane/UI/Window/PreviewSheet.h"
#include "Lumvane/UI/Window/ProgressBanner.h"
#include "Lumvane/UI/Window/Sidebar.h"
#include "apptesting/DesktopServices.h"
#include "apptesting/EventLoop.h"
#include "apptesting/GuiTest.h"
#include "apptesting/ModelAccess.h"
#include "apptesting/Sandbox.h"
#include "testing/fake_service.h"

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QHash>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QTextOption>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include <functional>
#include <optional>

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

TEST_F(Window, TheTitleShowsTheDirectionControlsOfAFoldersName) {
    makeApp();
    MainWindow& window = openWindow();
    waitStarted();
    access().setRepo(RepoInfo{"r1", QStringLiteral("factura-\u202Efdp.exe"), "/tmp/x"});
    EXPECT_EQ(window.windowTitle(), "factura-[U+202E]fdp.exe");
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
        // The message too hides an address's user part and shows its invisible characters.
        {QString::fromUtf8("No se pudo clonar https://ghp_abc@host/r.git: sin\u200Bacceso"),
         std::nullopt,
         false,
         {"No se pudo clonar https://***@host/r.git: sin[U+200B]acceso", "", okOnly},
         Close::Ok},
        {"No se pudo subir", QString(""), true, {"No se pudo subir", "", both}, Close::Escape},
        // Git's own output waits behind «Mostrar detalles»; it is kept for the AI's explanation.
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
        // A detail waits, closed, behind «Mostrar detalles»; none without one.
        const bool detailed = c.detail && !c.detail->isEmpty();
        ASSERT_EQ(alert->details() != nullptr, detailed) << c.message.toStdString();
        if (detailed) {
            EXPECT_TRUE(alert->details()->toggle()->isVisibleTo(alert));
            EXPECT_EQ(alert->details()->toggle()->text(), "Mostrar detalles");
            EXPECT_FALSE(alert->details()->text()->isVisibleTo(alert));
            EXPECT_EQ(alert->details()->text()->toPlainText(), alertDetail(c.detail));
        }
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
    // The detail as it shows: whole, the user part of addresses hidden, markup as written,
    // invisible characters written out, other control characters left out but line breaks and
    // tabs.
    const struct {
        std::optional<QString> detail;
        QString shown;
    } details[] = {
        {std::nullopt, ""},
        {QString(""), ""},
        {thousand, thousand},
        {QString("fatal: https://ana:s3cret@host/r.git <i>x</i>"),
         "fatal: https://***@host/r.git <i>x</i>"},
        {QString("fatal: unable to access 'https://ghp_16C7e42F292c6912E7710c8383@github.com/a/"
                 "r.git/': The requested URL returned error: 403"),
         "fatal: unable to access 'https://***@github.com/a/r.git/': The requested URL returned "
         "error: 403"},
        {QString::fromUtf8("remote: ma\u200Bin\uFEFF es\u2028tuya\u2029 \u2066x\u2069\u200E"),
         "remote: ma[U+200B]in[U+FEFF] es[U+2028]tuya[U+2029] [U+2066]x[U+2069][U+200E]"},
        {QString::fromUtf8("remote: a\u202Eb\x1b[31m\r\n\tc\x07"), "remote: a[U+202E]b[31m\n\tc"},
        {QString("remote: 10%\rremote: 100%\r\n! [remote rejected]\n"),
         "remote: 100%\n! [remote rejected]\n"},
    };
    for (const auto& d : details) EXPECT_EQ(alertDetail(d.detail), d.shown);
}

// The details break between words, long words anywhere; a detail with a run of thousands of
// characters without a space (a remote's flood) breaks anywhere, which Qt lays out at once where
// its search for word boundaries held the window for seconds.
TEST(AlertDetails, ALongRunWithoutSpacesBreaksAnywhere) {
    const struct {
        const char* what;
        QString detail;
        QTextOption::WrapMode wrap;
    } cases[] = {
        {"git's lines", "remote: La rama main está protegida\n! [remote rejected] main -> main",
         QTextOption::WrapAtWordBoundaryOrAnywhere},
        {"an address of 2,000 characters", "remote: https://h/" + QString(1990, u'a'),
         QTextOption::WrapAtWordBoundaryOrAnywhere},
        {"a run of 2,001 characters", "remote: " + QString(2001, u'a'), QTextOption::WrapAnywhere},
        {"a line of 128 KiB", QString(131072, u'y'), QTextOption::WrapAnywhere},
        // A refused push whose remote gave its reason as one line longer than 64 KiB: the
        // engine keeps its first part, which shows whole, in lines of the text's width.
        {"a reason of 70 KiB in words",
         "remote: error: " + QString("motivo ").repeated(10240) +
             "\n! [remote rejected] main -> main (hook declined)",
         QTextOption::WrapAtWordBoundaryOrAnywhere},
        {"a reason of 70 KiB in one word",
         "remote: error: " + QString(71680, u'z') + "\n[… 200,0 kB omitidos …]",
         QTextOption::WrapAnywhere},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AlertDetails details(alertDetail(c.detail), true);
        EXPECT_EQ(details.text()->wordWrapMode(), c.wrap);
        EXPECT_EQ(details.text()->toPlainText(), c.detail);
        // Read down, never sideways: lines as wide as the text, at most eight shown, the rest
        // scrolled to.
        EXPECT_EQ(details.text()->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        EXPECT_EQ(details.text()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        EXPECT_LE(details.text()->height(), 9 * details.text()->fontMetrics().lineSpacing() + 20);
    }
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

// A push the remote's hook refuses: the alert sends the reader to the details, which show at
// once, as plain text to read, select and reach by Tab: git's "! [remote rejected]" line and the
// remote's own lines, markup as written. The repository's card then says its branch is still to
// be pushed, by the name «Remotos» gives that state.
TEST_F(Window, ARefusedPushShowsTheRemotesReason) {
    makeApp();
    MainWindow& window = openWindow();
    waitStarted();
    const QString root = openRepository("protegido");
    const QString remote = sandbox_.folder("remoto.git");
    sandbox_.git(remote, {"init", "-q", "--bare", "-b", "main"});
    const QString hook = remote + "/hooks/pre-receive";
    sandbox_.writeFile(hook,
                       "#!/bin/sh\ncat >/dev/null\n"
                       "echo 'La rama main está protegida: pide una revisión' >&2\n"
                       "echo '<b>Equipo</b> & <i>revisión</i>' >&2\nexit 1\n");
    ASSERT_TRUE(QFile::setPermissions(hook, QFile::permissions(hook) | QFileDevice::ExeOwner));
    sandbox_.git(root, {"remote", "add", "origin", remote});
    runTask(model().refresh());

    runTask(model().push());
    ASSERT_TRUE(waitUntil([&] { return window.previewSheet() != nullptr; }));
    window.previewSheet()->confirmButton()->click();
    ASSERT_TRUE(waitUntil([&] { return window.alert() && window.alert()->isVisible(); }));
    ErrorAlert* alert = window.alert();
    EXPECT_EQ(alert->text(), "El remoto rechazó la subida. Su motivo está en los detalles.");
    ASSERT_NE(alert->details(), nullptr);
    QPlainTextEdit* lines = alert->details()->text();
    EXPECT_TRUE(lines->isVisibleTo(alert)) << "the details wait behind a button";
    EXPECT_EQ(alert->details()->toggle()->text(), "Ocultar detalles");
    const QString shown = lines->toPlainText();
    for (const QString& line :
         {QString("remote: La rama main está protegida: pide una revisión"),
          QString("remote: <b>Equipo</b> & <i>revisión</i>"),
          QString("! [remote rejected] main -> main (pre-receive hook declined)")})
        EXPECT_TRUE(shown.contains(line)) << line.toStdString() << "\nin: " << shown.toStdString();
    EXPECT_TRUE(lines->isReadOnly());
    EXPECT_TRUE(lines->textInteractionFlags().testFlag(Qt::TextSelectableByKeyboard));
    EXPECT_TRUE(lines->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    EXPECT_EQ(lines->accessibleName(), "Detalles");
    // The lines lie between the message and the buttons, inside the alert.
    const QRect area(lines->mapTo(alert, QPoint()), lines->size());
    EXPECT_TRUE(alert->rect().contains(area));
    EXPECT_LT(area.bottom(), alert->okButton()->mapTo(alert, QPoint()).y());
    testing::saveScreenshot(alert, "error-alert-refused-push");

    // By keyboard: from «Aceptar» Tab reaches the button and the lines, which take Ctrl+A.
    QApplication::setActiveWindow(alert);
    ASSERT_TRUE(QTest::qWaitForWindowActive(alert));
    EXPECT_EQ(QApplication::focusWidget(), alert->okButton());
    QStringList stops;
    for (int i = 0; i < 2; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        stops << QApplication::focusWidget()->objectName();
    }
    EXPECT_EQ(stops, QStringList({"detailsButton", "detailText"}));
    QTest::keyClick(lines, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(lines->textCursor().selectedText().size(), shown.size());
    // The button closes and opens them.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_FALSE(lines->isVisibleTo(alert));
    EXPECT_EQ(alert->details()->toggle()->text(), "Mostrar detalles");
    EXPECT_TRUE(alert->isVisible());
    alert->details()->toggle()->click();
    EXPECT_TRUE(lines->isVisibleTo(alert));
    alert->okButton()->click();
    EXPECT_FALSE(model().error());
    EXPECT_EQ(sandbox_.git(remote, {"rev-list", "--all"}), "");

    // «Remotos» names the state of the branch...
    model().setScreen(Screen::Remotes);
    auto* sync = qobject_cast<SyncView*>(window.detailPane()->content());
    ASSERT_NE(sync, nullptr);
    const QString named = sync->statusTitle()->text();
    EXPECT_EQ(named, "Rama sin vincular");

    // ...and back on the start screen its card says that its branch was never pushed, by the
    // same name.
    model().closeRepo();
    RepoCard* card = nullptr;
    QStringList badges;
    ASSERT_TRUE(waitUntil([&] {
        card = nullptr;
        for (RepoCard* shown : window.findChildren<RepoCard*>())
            if (shown->repo().name == "protegido") card = shown;
        badges.clear();
        if (card)
            for (Badge* badge : card->findChildren<Badge*>()) badges << badge->text();
        return !badges.isEmpty();
    }));
    EXPECT_EQ(badges, QStringList{named});
    EXPECT_TRUE(card->face()->accessibleName().contains("rama sin vincular"));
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

// The pixel size of every text a widget tree shows (labels, buttons, fields, the pickers'
// titles, a menu's items), keyed by what the text is, so that a screen that rebuilt its
// widgets for the new size is compared with itself.
QMap<QString, int> textSizes(QWidget* root) {
    QMap<QString, int> sizes;
    QHash<QString, int> seen;
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* widget : widgets) {
        if (widget != root && (!widget->isVisibleTo(root) || widget->isWindow())) continue;
        QString text;
        if (auto* label = qobject_cast<QLabel*>(widget))
            text = label->text();
        else if (auto* button = qobject_cast<QAbstractButton*>(widget))
            text = button->text();
        else if (auto* field = qobject_cast<QLineEdit*>(widget))
            text = field->text().isEmpty() ? field->placeholderText() : field->text();
        else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget))
            text = plain->toPlainText().isEmpty() ? plain->placeholderText() : plain->toPlainText();
        else if (auto* picker = qobject_cast<SegmentedPicker*>(widget))
            text = picker->showsTitle() ? picker->title() : QString();
        else if (auto* menu = qobject_cast<QMenu*>(widget))
            text = menu->actions().isEmpty() ? QString() : menu->actions().first()->text();
        if (text.trimmed().isEmpty()) continue;
        QString key = QString::fromLatin1(widget->metaObject()->className()) + ' ' +
                      widget->objectName() + " «" + text.left(40) + "»";
        if (const int repeat = seen[key]++) key += " #" + QString::number(repeat);
        sizes.insert(key, QFontInfo(widget->font()).pixelSize());
    }
    return sizes;
}

// The texts of a tree that keep their size when the text scale goes from "Normal" to
// "Máximo" (1.5), with both sizes.
QStringList textsThatDoNotGrow(const std::function<QWidget*()>& root) {
    TextScale::shared().setFactor(1.0);
    settle(std::chrono::milliseconds(60));
    const QMap<QString, int> normal = textSizes(root());
    TextScale::shared().setFactor(1.5);
    settle(std::chrono::milliseconds(60));
    const QMap<QString, int> largest = textSizes(root());
    TextScale::shared().setFactor(1.0);
    QStringList fixed;
    int compared = 0;
    for (auto it = normal.begin(); it != normal.end(); ++it) {
        const auto found = largest.find(it.key());
        if (found == largest.end()) continue;
        ++compared;
        // 1.5 times, give or take the rounding to whole pixels.
        if (*found * 2 < it.value() * 3 - 2)
            fixed << it.key() + QStringLiteral(": %1 → %2").arg(it.value()).arg(*found);
    }
    if (compared == 0) fixed << "no text to compare";
    return fixed;
}

// A repository with history, branches, a tag and changed files, for the screens to show.
QString busyRepository(testing::Sandbox& sandbox, const QString& name) {
    const QString root = sandbox.makeRepository(name, {{"a.txt", "uno\n"}, {"b.txt", "dos\n"}});
    const QString author = "user.name=Doña María de los Ángeles Fernández-Villaverde";
    for (int i = 1; i <= 3; ++i) {
        sandbox.writeFile(root + "/a.txt", "uno\n" + QByteArray::number(i) + "\n");
        sandbox.git(root, {"-c", author, "commit", "-q", "-am",
                           QString("Ajusta la receta de la tortilla de patatas, paso %1\n\n"
                                   "Con un mensaje largo que explica por qué.")
                               .arg(i)});
    }
    sandbox.git(root, {"branch", "feature/menú-de-temporada-de-otoño"});
    sandbox.git(root, {"tag", "v1.0.0-beta.2"});
    sandbox.writeFile(root + "/a.txt", "cambiado\n");
    sandbox.writeFile(root + "/nuevo.txt", "nuevo\n");
    return root;
}

// At "Máximo" every text of the window grows: each screen and settings section, the sidebar and
// the toolbar, a context menu, the branch menu, the error alert and the merge preview.
TEST_F(Window, EveryTextFollowsTheTextScale) {
    makeApp();
    MainWindow& window = openWindow();
    waitStarted();
    const QString root = busyRepository(sandbox_, "textos");
    runTask(model().open(root));
    ASSERT_TRUE(waitUntil([&] { return model().status().has_value() && !model().working(); }));
    const auto content = [&] { return window.detailPane()->content(); };

    const struct {
        const char* name;
        Screen screen;
    } screens[] = {{"Inicio", Screen::Home},       {"Cambios", Screen::Changes},
                   {"Historial", Screen::History}, {"Ramas", Screen::Branches},
                   {"Remotos", Screen::Remotes},   {"Conflictos", Screen::Conflicts}};
    for (const auto& s : screens) {
        SCOPED_TRACE(s.name);
        model().setScreen(s.screen);
        ASSERT_TRUE(waitUntil([&] { return content() && !model().working(); }));
        if (auto* history = qobject_cast<HistoryView*>(content())) {
            history->select(model().history().first().commit.sha);
            ASSERT_TRUE(waitUntil([&] { return history->detail().has_value(); }));
        }
        EXPECT_EQ(textsThatDoNotGrow(content), QStringList());
    }
    EXPECT_EQ(textsThatDoNotGrow([&] { return window.sidebar(); }), QStringList());
    EXPECT_EQ(textsThatDoNotGrow([&] { return window.findChild<QToolBar*>(); }), QStringList());

    model().setScreen(Screen::Settings);
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<SettingsView*>(content()) != nullptr; }));
    for (const SettingsSectionInfo& info : settingsSections()) {
        SCOPED_TRACE(info.title.toStdString());
        qobject_cast<SettingsView*>(content())->select(info.section);
        ASSERT_TRUE(waitUntil([&] { return !model().working(); }));
        EXPECT_EQ(textsThatDoNotGrow(content), QStringList());
    }

    // The file list's context menu and the toolbar's branch menu.
    model().setScreen(Screen::Changes);
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<ChangesView*>(content()) != nullptr; }));
    QMenu* context = qobject_cast<ChangesView*>(content())->contextMenu({"a.txt"}, &window);
    EXPECT_EQ(textsThatDoNotGrow([&] { return context; }), QStringList()) << "context menu";
    auto* branches = window.findChild<QToolButton*>("branchMenu");
    ASSERT_NE(branches, nullptr);
    emit branches->menu()->aboutToShow();
    EXPECT_EQ(textsThatDoNotGrow([&] { return branches->menu(); }), QStringList()) << "branch menu";

    // An error's alert.
    model().setError(
        AgentError{"GIT_FAILED", "Git no pudo completar el commit.", "fatal: algo salió mal"});
    ASSERT_TRUE(waitUntil([&] { return window.alert() && window.alert()->isVisible(); }));
    EXPECT_EQ(textsThatDoNotGrow([&] { return window.alert(); }), QStringList()) << "alert";
    model().setError(std::nullopt);

    // A merge's preview: its summary and its chips.
    PendingPreview pending;
    pending.preview.title = "Fusionar «feature/menú»";
    pending.preview.summary = "Se traerán 2 commits a main.";
    pending.preview.commitCount = 2;
    pending.preview.fileCount = 3;
    pending.preview.conflicts = QStringList{};
    pending.preview.warnings = {"La rama tiene cambios sin subir."};
    pending.preview.canProceed = true;
    pending.confirmTitle = "Fusionar";
    PreviewSheet preview(model(), pending, &window);
    preview.show();
    EXPECT_EQ(textsThatDoNotGrow([&] { return &preview; }), QStringList()) << "preview";
}

// At 1000 × 700 with "Máximo", History's rows keep the commit's title and its age: the badges
// and the author give way first.
TEST_F(Window, HistoryRowsKeepTheirTitleAndAgeAtTheLargestText) {
    makeApp();
    MainWindow& window = openWindow();
    waitStarted();
    runTask(model().open(busyRepository(sandbox_, "filas")));
    ASSERT_TRUE(waitUntil([&] { return model().history().size() == 4 && !model().working(); }));
    TextScale::shared().setFactor(1.5);
    window.resize(1000, 700);
    model().setScreen(Screen::History);
    ASSERT_TRUE(waitUntil([&] { return window.findChild<HistoryView*>() != nullptr; }));
    settle(std::chrono::milliseconds(100));
    auto* list = window.findChild<QListView*>("historyList");
    ASSERT_NE(list, nullptr);
    auto* rows = qobject_cast<HistoryRows*>(list->model());
    ASSERT_NE(rows, nullptr);
    for (int row = 0; row < rows->rowCount(); ++row) {
        const Commit& commit = rows->row(row).commit;
        SCOPED_TRACE(commit.subject.toStdString());
        const int width =
            HistoryRowDelegate::textsWidth(list->visualRect(rows->index(row)), rows->graphWidth());
        const auto shown =
            HistoryRowDelegate::texts(width, commit.subject, HistoryView::refLabels(commit.refs),
                                      commit.sha, commit.author, relativeDate(commit.date));
        // Most of the title: the badges never squeeze it to a few letters.
        const QString title = QString(shown.subject).remove(QChar(0x2026));
        EXPECT_TRUE(commit.subject.startsWith(title));
        EXPECT_GE(title.size(), std::min<qsizetype>(commit.subject.size(), 12)) << width;
        EXPECT_TRUE(shown.meta.endsWith(relativeDate(commit.date)))
            << shown.meta.toStdString() << " in " << width;
    }
    TextScale::shared().setFactor(1.0);
}

}  // namespace
}  // namespace lumvane::app

namespace lumvane::app {
namespace {

// The chat's state as the engine would send it: working, waiting on `field` when given.
void setChatState(ClaudeChat* chat, const char* field = nullptr, const Json& value = {}) {
    Json snapshot = {{"chatId", chat->id().toStdString()},
                     {"repo", ""},
                     {"seq", chat->seq() + 1},
                     {"state",
                      {{"running", true},
                       {"activity", "responding"},
                       {"streamingText", ""},
                       {"queued", Json::array()},
                       {"streamedTokens", 0}}},
                     {"items", Json::array()}};
    if (field) snapshot["state"][field] = value;
    auto decoded = decodeWire<ChatSnapshot>(snapshot);
    ASSERT_TRUE(decoded.ok());
    chat->reset(std::move(decoded).value());
    QCoreApplication::processEvents();
}

// The colour a text widget draws its letters in, or none when it cannot be told (rich text
// with colours of its own, painted rows).
std::optional<QColor> inkOf(QWidget* widget) {
    const QPalette& colours = widget->palette();
    if (auto* big = qobject_cast<BigButton*>(widget))
        return big->prominent() ? QColor(Qt::white) : colours.color(QPalette::WindowText);
    if (auto* action = qobject_cast<ActionButtonStyle*>(widget->style()))
        return action->labelColor(colours);
    if (auto* proxy = qobject_cast<QProxyStyle*>(widget->style());
        proxy && qobject_cast<BorderedProminentStyle*>(proxy->baseStyle()))
        return QColor(Qt::white);
    if (auto* picker = qobject_cast<MenuPicker*>(widget))
        return picker->borderless() ? secondaryColor(colours) : colours.color(QPalette::ButtonText);
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        const bool rich =
            label->textFormat() == Qt::RichText ||
            (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
        if (rich && (label->text().contains("color") || label->text().contains("<a ")))
            return std::nullopt;
    }
    return colours.color(widget->foregroundRole());
}

QString textOf(QWidget* widget) {
    if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
    if (auto* picker = qobject_cast<SegmentedPicker*>(widget))
        return picker->showsTitle() && picker->arrangement() != SegmentedPicker::Arrangement::Menu
                   ? picker->title()
                   : QString();
    return {};
}

// The colour of an area that stands out most from `surface`, among those of a few pixels at
// least: the letters at full ink, as drawn.
QColor strongestIn(const QImage& image, const QRect& area, const QColor& surface) {
    QHash<QRgb, int> counts;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) ++counts[image.pixel(x, y)];
    QColor strongest = surface;
    for (auto it = counts.begin(); it != counts.end(); ++it)
        if (it.value() >= 3 &&
            contrastRatio(QColor(it.key()), surface) > contrastRatio(strongest, surface))
            strongest = QColor(it.key());
    return strongest;
}

// The commonest colour of an area of an image: the surface the text there is drawn on.
QColor surfaceIn(const QImage& image, const QRect& area) {
    QHash<QRgb, int> counts;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) ++counts[image.pixel(x, y)];
    QRgb commonest = 0;
    int most = -1;
    for (auto it = counts.begin(); it != counts.end(); ++it)
        if (it.value() > most) {
            most = it.value();
            commonest = it.key();
        }
    return QColor::fromRgb(commonest);
}

// Every enabled text of `root`, shown in `window`, whose letters fall short of 4.5:1 against
// the surface under them as drawn (3:1 for large text: 24 pixels, or 19 bold): both the colour
// its palette gives the letters and the strongest colour drawn over that surface fall short.
// (Controls that paint their letters in a colour of their own, as a selected row does, are
// judged by what they drew.)
QStringList unreadableTexts(QWidget* window, QWidget* root) {
    QCoreApplication::processEvents();
    const QImage shot = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    QStringList unreadable;
    for (QWidget* widget : widgets) {
        if (!widget->isVisible() || !widget->isEnabled() || widget->window() != window) continue;
        const QString text = textOf(widget);
        if (text.trimmed().isEmpty()) continue;
        const std::optional<QColor> ink = inkOf(widget);
        if (!ink) continue;
        const QRect area(widget->mapTo(window, QPoint(0, 0)), widget->size());
        const QColor surface = surfaceIn(shot, area);
        const double ratio = contrastRatio(composedOver(*ink, surface), surface);
        const QFontInfo font(widget->font());
        const bool large = font.pixelSize() >= 24 || (font.bold() && font.pixelSize() >= 19);
        const double needed = large ? 3.0 : 4.5;
        if (ratio < needed && contrastRatio(strongestIn(shot, area, surface), surface) < needed)
            unreadable << QStringLiteral("%1 %2 «%3» %4 on %5: %6:1")
                              .arg(QString::fromLatin1(widget->metaObject()->className()) + " in " +
                                       QString::fromLatin1(
                                           widget->parentWidget()->metaObject()->className()),
                                   widget->objectName(), text.left(40),
                                   composedOver(*ink, surface).name(), surface.name())
                              .arg(ratio, 0, 'f', 2);
    }
    return unreadable;
}

// Every text of every screen reads at 4.5:1 in both palettes, the appearance switched while
// the screen is shown as well as a screen opened in it.
TEST_F(Window, EveryTextReadsInBothPalettes) {
    makeApp();
    MainWindow& window = openWindow();
    waitStarted();
    runTask(model().open(busyRepository(sandbox_, "contraste")));
    ASSERT_TRUE(waitUntil([&] { return model().status().has_value() && !model().working(); }));
    const auto content = [&] { return window.detailPane()->content(); };
    auto* banner = window.findChild<ProgressBanner*>();
    ASSERT_NE(banner, nullptr);
    const auto check = [&](const char* where) {
        SCOPED_TRACE(where);
        // Not while the progress banner slides in or out.
        ASSERT_TRUE(waitUntil([&] { return !model().working() && !banner->isVisible(); }));
        settle(std::chrono::milliseconds(60));
        EXPECT_EQ(unreadableTexts(&window, window.centralWidget()), QStringList());
        EXPECT_EQ(unreadableTexts(&window, window.findChild<QToolBar*>()), QStringList());
    };
    const struct {
        const char* name;
        Screen screen;
    } screens[] = {{"Inicio", Screen::Home},       {"Cambios", Screen::Changes},
                   {"Historial", Screen::History}, {"Ramas", Screen::Branches},
                   {"Remotos", Screen::Remotes},   {"Conflictos", Screen::Conflicts}};
    for (const char* first : {"light", "dark"}) {
        const char* second = QByteArray(first) == "light" ? "dark" : "light";
        SCOPED_TRACE(first);
        for (const auto& s : screens) {
            SCOPED_TRACE(s.name);
            AppearanceSetting::shared().setValue(first);
            model().setScreen(s.screen);
            ASSERT_TRUE(waitUntil([&] { return content() && !model().working(); }));
            if (auto* history = qobject_cast<HistoryView*>(content())) {
                history->select(model().history().first().commit.sha);
                ASSERT_TRUE(waitUntil([&] { return history->detail().has_value(); }));
            }
            check("opened");
            AppearanceSetting::shared().setValue(second);
            check("switched");
        }
        {
            // Programar with a Git command to allow and a question.
            SCOPED_TRACE("Programar");
            AppearanceSetting::shared().setValue(first);
            model().claude().setStatusForTesting(ClaudeStatus{true, {}, {}, {}});
            ClaudeChat* chat = model().claude().insertForTesting(QStringLiteral("c-") + first,
                                                                 model().repo()->id, true);
            setChatState(chat, "permission",
                         {{"requestId", "p1"},
                          {"toolName", "Bash"},
                          {"summary", "git push"},
                          {"inputJson", "{}"},
                          {"gitWrite", true}});
            model().setCodeChatId(chat->id());
            model().setScreen(Screen::Code);
            ASSERT_TRUE(waitUntil([&] {
                auto* code = qobject_cast<CodeView*>(content());
                return code && code->pane() && code->pane()->permissionCard();
            }));
            check("opened");
            AppearanceSetting::shared().setValue(second);
            check("switched");
        }
        AppearanceSetting::shared().setValue(first);
        model().setScreen(Screen::Settings);
        ASSERT_TRUE(waitUntil([&] { return qobject_cast<SettingsView*>(content()) != nullptr; }));
        for (const SettingsSectionInfo& info : settingsSections()) {
            SCOPED_TRACE(info.title.toStdString());
            AppearanceSetting::shared().setValue(first);
            qobject_cast<SettingsView*>(content())->select(info.section);
            ASSERT_TRUE(waitUntil([&] { return !model().working(); }));
            check("opened");
            AppearanceSetting::shared().setValue(second);
            check("switched");
        }
    }
    AppearanceSetting::shared().setValue("system");
}

}  // namespace
}  // namespace lumvane::app

namespace lumvane::app {
namespace {

// The folder chooser speaks Spanish whatever the system's locale: a folder's type and its date
// as the app writes dates.
TEST_F(Window, TheFolderChooserSpeaksSpanish) {
    LumvaneApp::installTranslations(*qApp);
    QTemporaryDir home;
    ASSERT_TRUE(QDir(home.path()).mkdir("recetas"));
    const QDateTime modified = QFileInfo(home.path() + "/recetas").lastModified();
    FolderRequest request = openFolderRequest();
    request.startDirectory = home.path();
    FolderChooser dialog(nullptr, request);
    dialog.show();
    auto* view = dialog.findChild<QTreeView*>("entries");
    ASSERT_NE(view, nullptr);
    const auto row = [&] {
        QAbstractItemModel* shown = view->model();
        for (int i = 0; i < shown->rowCount(view->rootIndex()); ++i)
            if (shown->index(i, 0, view->rootIndex()).data().toString() == "recetas") return i;
        return -1;
    };
    ASSERT_TRUE(waitUntil([&] { return row() >= 0; }));
    QAbstractItemModel* shown = view->model();
    const auto column = [&](const QString& header) {
        for (int i = 0; i < shown->columnCount(); ++i)
            if (shown->headerData(i, Qt::Horizontal).toString() == header) return i;
        return -1;
    };
    const int type = column("Tipo");
    const int date = column("Última modificación");
    ASSERT_GE(type, 0);
    ASSERT_GE(date, 0);
    // The date comes with the look at each entry, after the listing.
    ASSERT_TRUE(waitUntil(
        [&] { return !shown->index(row(), date, view->rootIndex()).data().toString().isEmpty(); }));
    EXPECT_EQ(shown->index(row(), type, view->rootIndex()).data().toString(), "Carpeta");
    EXPECT_EQ(shown->index(row(), date, view->rootIndex()).data().toString(),
              QLocale(QLocale::Spanish, QLocale::Spain).toString(modified, QLocale::ShortFormat));
}

}  // namespace
}  // namespace lumvane::app

namespace lumvane::app {
namespace {

bool isTabStop(const QWidget* widget, const QWidget* area) {
    return widget != area && area->isAncestorOf(widget) && !widget->isWindow() &&
           (widget->focusPolicy() & Qt::TabFocus) && widget->isEnabled() &&
           widget->isVisibleTo(area);
}

// The controls Tab goes through inside `area`, in order, from its first: the window's focus
// chain as Qt walks it, skipping what Tab skips.
QList<QWidget*> tabStopsOf(QWidget* area) {
    QList<QWidget*> stops;
    QWidget* window = area->window();
    for (QWidget* next = window->nextInFocusChain(); next && next != window;
         next = next->nextInFocusChain())
        if (isTabStop(next, area) && !stops.contains(next)) stops << next;
    return stops;
}

QString describe(QWidget* widget) {
    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(widget);
    return QString::fromLatin1(widget->metaObject()->className()) + ' ' + widget->objectName() +
           " «" + (spoken ? spoken->text(QAccessible::Name) : QString()) + "»";
}

// Each step of Tab that goes back against reading order: left on the same row, or up within a
// column (going up into a column to the right is reading on).
QStringList stepsAgainstReadingOrder(QWidget* area) {
    const QList<QWidget*> stops = tabStopsOf(area);
    const auto box = [area](QWidget* w) { return QRect(w->mapTo(area, QPoint(0, 0)), w->size()); };
    QStringList wrong;
    for (qsizetype i = 1; i < stops.size(); ++i) {
        const QRect a = box(stops[i - 1]);
        const QRect b = box(stops[i]);
        const bool sameRow = (a.center().y() >= b.top() && a.center().y() <= b.bottom()) ||
                             (b.center().y() >= a.top() && b.center().y() <= a.bottom());
        const bool back =
            sameRow ? b.right() <= a.left() : b.bottom() <= a.top() && b.left() < a.right();
        if (back) wrong << describe(stops[i - 1]) + " → " + describe(stops[i]);
    }
    return wrong;
}

// Tab goes through every screen top to bottom and left to right.
TEST_F(Window, TabFollowsEveryScreenTopToBottomLeftToRight) {
    makeApp();
    MainWindow& window = openWindow();
    waitStarted();
    runTask(model().open(busyRepository(sandbox_, "orden")));
    ASSERT_TRUE(waitUntil([&] { return model().status().has_value() && !model().working(); }));
    const auto content = [&] { return window.detailPane()->content(); };
    for (const Screen screen : {Screen::Home, Screen::Changes, Screen::History, Screen::Branches,
                                Screen::Remotes, Screen::Conflicts}) {
        SCOPED_TRACE(int(screen));
        model().setScreen(screen);
        ASSERT_TRUE(waitUntil([&] { return content() && !model().working(); }));
        if (auto* history = qobject_cast<HistoryView*>(content())) {
            history->select(model().history().first().commit.sha);
            ASSERT_TRUE(waitUntil([&] { return history->detail().has_value(); }));
        }
        settle(std::chrono::milliseconds(50));
        // Without a merge the conflicts screen has nothing to stop on.
        if (screen != Screen::Conflicts) {
            EXPECT_GT(tabStopsOf(window.detailPane()).size(), 1);
        }
        EXPECT_EQ(stepsAgainstReadingOrder(window.detailPane()), QStringList());
    }
    model().setScreen(Screen::Settings);
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<SettingsView*>(content()) != nullptr; }));
    for (const SettingsSectionInfo& info : settingsSections()) {
        SCOPED_TRACE(info.title.toStdString());
        qobject_cast<SettingsView*>(content())->select(info.section);
        ASSERT_TRUE(waitUntil([&] { return !model().working(); }));
        settle(std::chrono::milliseconds(50));
        EXPECT_EQ(stepsAgainstReadingOrder(window.detailPane()), QStringList());
    }
}

// Records every control the focus lands on outside an area.
struct FocusOutside {
    explicit FocusOutside(QWidget* area) {
        connection = QObject::connect(qApp, &QApplication::focusChanged, area,
                                      [this, area](QWidget*, QWidget* now) {
                                          if (now && !area->isAncestorOf(now) && now != area)
                                              landed << describe(now);
                                      });
    }
    ~FocusOutside() { QObject::disconnect(connection); }
    QStringList landed;
    QMetaObject::Connection connection;
};

// "Guardar" in Ajustes › Git keeps the keyboard on the screen while the identity is saved, and
// has it back once saved.
TEST_F(Window, SavingTheIdentityKeepsTheKeyboardOnTheScreen) {
    makeApp();
    MainWindow& window = openWindow();
    waitStarted();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    model().setScreen(Screen::Settings);
    SettingsView* settings = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        settings = qobject_cast<SettingsView*>(window.detailPane()->content());
        return settings != nullptr;
    }));
    settings->select(SettingsSection::Git);
    auto* git = qobject_cast<GitSettings*>(settings->pane());
    ASSERT_NE(git, nullptr);
    git->nameField()->setText("Ana Prueba");
    git->emailField()->setText("ana@example.org");
    QPushButton* save = git->saveButton();
    ASSERT_TRUE(waitUntil([&] { return save->isEnabled() && save->isVisible(); }));
    save->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return save->hasFocus(); }));

    FocusOutside outside(window.detailPane());
    QTest::keyClick(save, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] {
        auto* saved = git->findChild<QWidget*>("identitySaved");
        return saved && saved->isVisible() && !model().working();
    }));
    settle(std::chrono::milliseconds(50));
    EXPECT_EQ(outside.landed, QStringList());
    EXPECT_EQ(QApplication::focusWidget(), save)
        << (QApplication::focusWidget() ? describe(QApplication::focusWidget()).toStdString()
                                        : std::string("nothing"));
}

// In Programar, Tab reaches a card before the draft under it, and answering a card (by keyboard)
// leaves the keyboard in the chat, on the draft, never on the sidebar.
TEST_F(Window, AnsweringACardKeepsTheKeyboardInTheChat) {
    makeApp();
    MainWindow& window = openWindow();
    waitStarted();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    runTask(model().open(sandbox_.makeRepository("chat", {{"a.txt", "uno\n"}})));
    ASSERT_TRUE(waitUntil([&] { return model().status().has_value() && !model().working(); }));
    model().claude().setStatusForTesting(ClaudeStatus{true, {}, {}, {}});
    ClaudeChat* chat = model().claude().insertForTesting("c-1", model().repo()->id, true);
    setChatState(
        chat, "permission",
        {{"requestId", "p1"}, {"toolName", "Write"}, {"summary", "nota.txt"}, {"inputJson", "{}"}});
    model().setCodeChatId(QStringLiteral("c-1"));
    model().setScreen(Screen::Code);
    CodeView* code = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        code = qobject_cast<CodeView*>(window.detailPane()->content());
        return code && code->pane() && code->pane()->permissionCard() && code->pane()->isVisible();
    }));
    settle(std::chrono::milliseconds(50));
    QWidget* draft = code->pane()->composer()->draftField();
    const QList<QWidget*> stops = tabStopsOf(window.detailPane());
    auto* allow = code->pane()->permissionCard()->findChild<QPushButton*>("claudeAllow");
    ASSERT_NE(allow, nullptr);
    EXPECT_LT(stops.indexOf(allow), stops.indexOf(draft)) << "the card comes first";
    EXPECT_EQ(stepsAgainstReadingOrder(window.detailPane()), QStringList());

    // The engine does not hold this chat and would refuse the answers: they are kept back.
    sandbox_.hold("claude.permission");
    FocusOutside outside(window.detailPane());
    allow->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return allow->hasFocus(); })) << testing::windowsShown();
    QTest::keyClick(allow, Qt::Key_Space);
    ASSERT_TRUE(
        waitUntil([&] { return sandbox_.log().requests("claude.permission").size() == 1; }));
    // The engine drops the request; the card goes.
    setChatState(chat);
    ASSERT_TRUE(waitUntil([&] { return !code->pane()->permissionCard(); }));
    settle(std::chrono::milliseconds(50));
    EXPECT_EQ(QApplication::focusWidget(), draft);

    // A question, answered the same way.
    sandbox_.hold("claude.answer");
    setChatState(
        chat, "question",
        {{"requestId", "q1"},
         {"questions",
          Json::array({{{"question", "¿Color?"},
                        {"header", ""},
                        {"multiSelect", false},
                        {"options", Json::array({{{"label", "Rojo"}, {"description", ""}},
                                                 {{"label", "Azul"}, {"description", ""}}})}}})}});
    ASSERT_TRUE(waitUntil([&] { return code->pane()->questionCard() != nullptr; }));
    settle(std::chrono::milliseconds(50));
    for (auto* option : code->pane()->questionCard()->findChildren<QRadioButton*>())
        if (option->text() == "Azul") option->click();
    auto* reply = code->pane()->questionCard()->findChild<QPushButton*>("claudeReply");
    ASSERT_NE(reply, nullptr);
    ASSERT_TRUE(waitUntil([&] { return reply->isEnabled(); }));
    reply->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return reply->hasFocus(); })) << testing::windowsShown();
    QTest::keyClick(reply, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return sandbox_.log().requests("claude.answer").size() == 1; }));
    setChatState(chat);
    ASSERT_TRUE(waitUntil([&] { return !code->pane()->questionCard(); }));
    settle(std::chrono::milliseconds(50));
    EXPECT_EQ(QApplication::focusWidget(), draft);
    EXPECT_EQ(outside.landed, QStringList());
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
