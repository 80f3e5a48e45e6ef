// The General, Git, Apariencia and Acerca de panes over the real engine: recent repositories,
// the engine's git, the global identity in the sandbox's own `git config --global`, the theme
// and text size, and the versions.
#include "Lumvane/Agent/RepositoryRequests.h"
#include "Lumvane/AppModel.h"
#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/ScaledFont.h"
#include "Lumvane/UI/Look/SegmentedPicker.h"
#include "Lumvane/UI/Look/TextColor.h"
#include "Lumvane/UI/Look/TextScale.h"
#include "Lumvane/UI/Parts/AppearanceSetting.h"
#include "Lumvane/UI/Settings/AboutSettings.h"
#include "Lumvane/UI/Settings/AppearanceSettings.h"
#include "Lumvane/UI/Settings/GeneralSettings.h"
#include "Lumvane/UI/Settings/GitSettings.h"
#include "Lumvane/UI/Settings/tests/SettingsFixture.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace lumvane::app {
namespace {

using testing::runTask;
using testing::waitUntil;

// The cases build settings panes over a model, work their widgets and check the result where it
// lands: in the model's settings, in the engine's request log or in git's own configuration. The
// shown pane is owned by shown_, so a case that needs a second one on the same model resets that
// first. Answers from the engine arrive later, so those checks wait on a condition, while the
// greeting is planted through AppModelTestAccess to give the panes exact versions. Theme, text
// size and application version are shared by the whole process and outlive a pane.
class Panes : public SettingsTest {
  protected:
    // Asks a separate git process, so the result is what was really written and not what the pane
    // or the engine remembers. The global file is found through the inherited environment; the
    // working directory does not choose it. An unset key prints nothing and gives an empty string.
    QString globalConfig(const QString& key) {
        QProcess git;
        git.setWorkingDirectory(sandbox_.home());
        git.start("git", {"config", "--global", key});
        git.waitForFinished();
        return QString::fromUtf8(git.readAllStandardOutput()).trimmed();
    }
};

TEST_F(Panes, RememberingRecentsOffForgetsAllButTheOpenOneAndOnReloads) {
    const QString first = sandbox_.makeRepository("uno", {{"a.txt", "a\n"}});
    const QString second = sandbox_.makeRepository("dos", {{"b.txt", "b\n"}});
    startModel();
    const RepoInfo other = open(first);
    // Opened last, so this is the repository that stays open, and the one before it is the one to
    // be forgotten.
    const RepoInfo opened = open(second);
    runTask(model().loadRecents());
    ASSERT_EQ(model().recents().size(), 2);
    auto& pane = show(std::make_unique<GeneralSettings>(model(), AutostartEntry()));
    ASSERT_TRUE(pane.rememberRecents()->isChecked());

    pane.rememberRecents()->click();
    EXPECT_EQ(model().settings().readBool("rememberRecents").get(), false);
    // The list empties completely, the open repository included. Waiting for all answers as well
    // makes the count of forget requests below final.
    ASSERT_TRUE(waitUntil([&] { return model().recents().isEmpty() && allAnswered(); }));
    const auto forgotten = sent("repo.forget");
    // The open repository leaves the list without being forgotten by the engine, which is why it
    // can come back when the setting is turned on again.
    ASSERT_EQ(forgotten.size(), 1);
    EXPECT_EQ(forgotten.first().params()["repositoryId"], other.id.toStdString());

    // Counted before the press, so that exactly one new repo.list request can be told from the
    // earlier ones.
    const qsizetype lists = sent("repo.list").size();
    pane.rememberRecents()->click();
    EXPECT_EQ(model().settings().readBool("rememberRecents").get(), true);
    ASSERT_TRUE(waitUntil(
        [&] { return sent("repo.list").size() == lists + 1 && model().recents().size() == 1; }));
    EXPECT_EQ(model().recents().first().id, opened.id);
}

TEST_F(Panes, GitShowsTheEnginesGitOrSaysItIsMissing) {
    startModel();
    AppModelTestAccess access(model());
    auto& pane = show(std::make_unique<GitSettings>(model()));
    // No greeting has been planted yet, and the pane treats that like a missing Git.
    ASSERT_TRUE(pane.notInstalled());
    EXPECT_EQ(plain(pane.notInstalled()->text()),
              "Git no está instalado. Instálalo con sudo apt install git.");
    EXPECT_TRUE(pane.notInstalled()->text().contains("<code>sudo apt install git</code>"));
    // Red, shaded to read on the pane.
    EXPECT_EQ(pane.notInstalled()->palette().color(QPalette::WindowText),
              accentText(lvRed(), pane.palette()));

    // A missing version or path is shown as a dash. An unknown conflictPreview gives no hint; in
    // these rows the hint comes only with a definite false, as for 2.30.2.
    const struct {
        std::optional<QString> version;
        std::optional<QString> path;
        std::optional<bool> conflictPreview;
        const char* shownVersion;
        const char* shownPath;
        bool hint;
    } cases[] = {
        {QString("2.39.5"), QString("/usr/bin/git"), true, "2.39.5", "/usr/bin/git", false},
        {std::nullopt, std::nullopt, std::nullopt, "—", "—", false},
        {QString("2.30.2"), QString("/opt/git"), false, "2.30.2", "/opt/git", true},
    };
    for (const auto& c : cases) {
        Hello hello;
        hello.agentVersion = "0.1.0";
        hello.apiVersion = 3;
        hello.git = {true, c.version, c.path, c.conflictPreview, std::nullopt};
        access.setHello(hello);
        // Lets work queued by the new greeting run before the rows are read. The rows are asked
        // from the pane again in each round and not kept, since the greeting may replace them.
        QCoreApplication::processEvents();
        EXPECT_FALSE(pane.notInstalled());
        ASSERT_TRUE(pane.versionRow());
        EXPECT_EQ(pane.versionRow()->valueLabel()->text(), c.shownVersion);
        EXPECT_EQ(pane.locationRow()->valueLabel()->text(), c.shownPath);
        EXPECT_EQ(pane.oldGitHint() != nullptr, c.hint) << c.shownVersion;
        if (c.hint) {
            EXPECT_EQ(pane.oldGitHint()->text(),
                      "Actualiza Git a la versión 2.38 o superior para que Lumvane pueda "
                      "anticipar conflictos.");
            EXPECT_EQ(pane.oldGitHint()->palette().color(QPalette::WindowText),
                      accentText(lvOrange(), pane.palette()));
        }
    }
    EXPECT_TRUE(visibleLabel(&pane,
                             "Lumvane usa las credenciales de Git de tu equipo: el ayudante "
                             "de credenciales que tengas configurado (HTTPS) y tus claves "
                             "SSH (~/.ssh). Si una operación falla por autenticación, "
                             "configura un token personal o una clave SSH en tu servicio "
                             "(GitHub, GitLab…)."));
}

TEST_F(Panes, TheIdentityComesFromTheGlobalConfiguration) {
    // Written before the pane is built, so its first load already finds both values.
    sandbox_.git(sandbox_.home(), {"config", "--global", "user.name", "Ana Pérez"});
    sandbox_.git(sandbox_.home(), {"config", "--global", "user.email", "ana@example.com"});
    startModel();
    {
        auto& pane = show(std::make_unique<GitSettings>(model()));
        ASSERT_TRUE(waitUntil([&] { return pane.nameField()->text() == "Ana Pérez"; }));
        // Read without a wait of its own, so the name and the e-mail have to be filled in
        // together.
        EXPECT_EQ(pane.emailField()->text(), "ana@example.com");
    }
    // A name without an e-mail: the e-mail field is emptied.
    sandbox_.git(sandbox_.home(), {"config", "--global", "--unset", "user.email"});
    shown_.reset();
    auto* pane = new GitSettings(model());
    // The old text gives the wait below something to see vanish. With an empty field the wait
    // would pass at once, before anything was loaded.
    pane->emailField()->setText("viejo@example.com");
    // Ownership passes on here. The plain pointer stays usable because shown_ keeps the pane until
    // the next reset.
    show(std::unique_ptr<GitSettings>(pane));
    ASSERT_TRUE(waitUntil([&] { return pane->emailField()->text().isEmpty(); }));
    EXPECT_EQ(pane->nameField()->text(), "Ana Pérez");
}

TEST_F(Panes, SavingTheIdentity) {
    sandbox_.git(sandbox_.home(), {"config", "--global", "user.name", "Primera"});
    startModel();
    auto& pane = show(std::make_unique<GitSettings>(model()));
    // The loaded identity lands first, so it cannot overwrite what the cases type.
    ASSERT_TRUE(waitUntil([&] { return pane.nameField()->text() == "Primera"; }));

    // The button asks only that neither field is empty and does not trim: "Ana" with "" leaves it
    // off, while " " with " " turns it on. Judging the content is left to the engine.
    const struct {
        const char* name;
        const char* email;
        bool enabled;
    } cases[] = {
        {"Ana", "", false}, {"", "ana@example.com", false},   {"", "", false}, {"Ana", " ", true},
        {" ", " ", true},   {"Ana", "ana@example.com", true},
    };
    for (const auto& c : cases) {
        pane.nameField()->setText(c.name);
        pane.emailField()->setText(c.email);
        EXPECT_EQ(pane.saveButton()->isEnabled(), c.enabled) << c.name << "|" << c.email;
    }

    // The accented letter also has to survive the way through the engine into git's file, which is
    // read back below.
    pane.nameField()->setText("Luis Gómez");
    pane.emailField()->setText("luis@example.com");
    QTest::mouseClick(pane.saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return pane.saved(); }));
    ASSERT_TRUE(pane.savedLine());
    EXPECT_TRUE(pane.savedLine()->isVisible());
    EXPECT_EQ(pane.savedLine()->textLabel()->text(), "Guardado");
    EXPECT_EQ(pane.savedLine()->symbol(), "checkmark");
    EXPECT_EQ(globalConfig("user.name"), "Luis Gómez");
    EXPECT_EQ(globalConfig("user.email"), "luis@example.com");
    const auto set = sent("git.identity.set");
    // Typing the cases above sends nothing, so the single press accounts for the only request, and
    // it carries both fields.
    ASSERT_EQ(set.size(), 1);
    EXPECT_EQ(set.first().params(), Json({{"name", "Luis Gómez"}, {"email", "luis@example.com"}}));
    pane.nameField()->setText("Luis");
    EXPECT_TRUE(pane.savedLine()) << "editing keeps it";

    // An e-mail of one blank: enabled, and the engine refuses it.
    pane.emailField()->setText(" ");
    ASSERT_TRUE(pane.saveButton()->isEnabled());
    QTest::mouseClick(pane.saveButton(), Qt::LeftButton);
    // Both halves matter: saved() is still true from the first save, and the error appears only
    // once the engine has refused the request.
    ASSERT_TRUE(waitUntil([&] { return !pane.saved() && model().error().has_value(); }));
    EXPECT_FALSE(pane.savedLine());
    EXPECT_EQ(errorKind(), "INVALID_PARAMS");
    // The refused save leaves the e-mail of the earlier one in place.
    EXPECT_EQ(globalConfig("user.email"), "luis@example.com");
}

TEST_F(Panes, TheThemeIsStoredAndAppliedAtOnce) {
    // The pane takes no model and works on the shared settings. The model is started because its
    // settings are where the stored choice is read back.
    startModel();
    auto& pane = show(std::make_unique<AppearanceSettings>());
    SegmentedPicker* theme = pane.themePicker();
    EXPECT_EQ(theme->selection(), QVariant("system"));
    // "Automático" comes last because the picker starts on it. Pressed first, it would select what
    // is already selected and prove nothing.
    const struct {
        const char* label;
        const char* stored;
    } cases[] = {{"Oscuro", "dark"}, {"Claro", "light"}, {"Automático", "system"}};
    for (const auto& c : cases) {
        SegmentButton* segment = nullptr;
        for (SegmentButton* s : theme->segments())
            if (s->text() == c.label) segment = s;
        ASSERT_TRUE(segment) << c.label;
        QTest::mouseClick(segment, Qt::LeftButton);
        // The choice is checked twice, in the stored settings and in the shared value that is in
        // force now, since either could change without the other.
        EXPECT_EQ(model().settings().readText("appearance").get(), QString(c.stored));
        EXPECT_EQ(AppearanceSetting::shared().value(), c.stored);
    }

    // A stored value of no option: no segment is selected.
    shown_.reset();
    // Set while no pane is shown, so the next one meets the unknown value as it is built and not
    // as a change.
    AppearanceSetting::shared().setValue("sepia");
    auto& again = show(std::make_unique<AppearanceSettings>());
    for (SegmentButton* s : again.themePicker()->segments()) EXPECT_FALSE(s->isSelected());
    EXPECT_TRUE(visibleLabel(&again,
                             "También desde el menú Ver: Ctrl++ para aumentar, Ctrl+\u2212 "
                             "para reducir y Ctrl+0 para volver al tamaño normal."));
}

TEST_F(Panes, TheTextSizeFollowsThePickerAndTheMenu) {
    startModel();
    auto& pane = show(std::make_unique<AppearanceSettings>());
    SegmentedPicker* size = pane.textScalePicker();
    EXPECT_EQ(size->objectName(), "textScale");
    QStringList labels;
    for (SegmentButton* s : size->segments()) {
        labels << s->text();
        // No label is ever cut.
        EXPECT_GE(s->sizeHint().width(), textWidth(s->font(), s->text(), s) + 20)
            << s->text().toStdString();
    }
    EXPECT_EQ(labels, (QStringList{"Pequeño", "Normal", "Grande", "Más grande", "Máximo"}));
    // Taken before the press, since the scaled font depends on the shared factor at the time of
    // the call.
    const QFont before = Font::scaled(TextStyle::Body);
    // The last segment is "Máximo", which stands for a factor of 1.5.
    QTest::mouseClick(size->segments().last(), Qt::LeftButton);
    EXPECT_EQ(TextScale::shared().factor(), 1.5);
    EXPECT_EQ(model().settings().readNumber("textScale").get(), 1.5);
    EXPECT_GT(Font::scaled(TextStyle::Body).pixelSize(), before.pixelSize());
    // Measured again at 1.5, because buttons made before the change must still have room for their
    // labels.
    for (SegmentButton* s : size->segments())
        EXPECT_GE(s->sizeHint().width(), textWidth(s->font(), s->text(), s) + 20);
    // Ctrl+0 of the menu sets the factor back.
    TextScale::shared().setFactor(1.0);
    // The factor was changed outside the picker, so the selection has to follow the shared value
    // and not only its own presses.
    EXPECT_EQ(size->currentText(), "Normal");
}

TEST_F(Panes, AboutShowsTheVersionsAndTheEngineOnceItGreets) {
    startModel();
    // The application version belongs to the whole process, so it is kept here and put back at the
    // end for the tests that follow.
    const QString savedVersion = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(QString());
    {
        auto& pane = show(std::make_unique<AboutSettings>(model()));
        EXPECT_EQ(pane.versionRow()->valueLabel()->text(), "—");
        shown_.reset();
    }
    QCoreApplication::setApplicationVersion("0.1.0");
    auto& pane = show(std::make_unique<AboutSettings>(model()));
    EXPECT_EQ(pane.versionRow()->valueLabel()->text(), "0.1.0");
    // The engine may be running already, but the row shows a dash until the model holds a
    // greeting.
    EXPECT_EQ(pane.engineRow()->valueLabel()->text(), "—");
    EXPECT_EQ(pane.authorRow()->valueLabel()->text(), "El equipo de Lumvane");
    EXPECT_TRUE(visibleLabel(&pane, "Git sin miedo, con ayuda de IA."));
    EXPECT_TRUE(visibleLabel(&pane, "Lumvane"));
    EXPECT_EQ(pane.icon()->size(), QSize(64, 64));
    ASSERT_FALSE(pane.icon()->pixmap().isNull());
    // A pixmap can be loaded and still be blank. Pixel (32, 32) is the middle of a 64 by 64 image
    // and must not be fully transparent.
    EXPECT_FALSE(pane.icon()->pixmap().toImage().pixelColor(32, 32) == QColor(0, 0, 0, 0));

    // The greeting arrives: the row follows by itself.
    auto hello = runTask(model().agent().call(requests::agentHello()));
    // The call can succeed and still bring no greeting, so both are checked before the value is
    // taken out.
    ASSERT_TRUE(hello.ok() && hello.value());
    AppModelTestAccess(model()).setHello(*hello.value());
    // Read straight after setHello with no event loop in between, so the row has to change within
    // that call.
    EXPECT_EQ(pane.engineRow()->valueLabel()->text(), "Lumvane Agent 0.1.0 \u00b7 API 3");
    // Taking the greeting away must bring the dash back, so that an old engine version does not
    // stay on show.
    AppModelTestAccess(model()).setHello(std::nullopt);
    EXPECT_EQ(pane.engineRow()->valueLabel()->text(), "—");
    QCoreApplication::setApplicationVersion(savedVersion);
}

}  // namespace
}  // namespace lumvane::app
