// The Claude Code pane over the real engine and the pinned claude program: the switch with its
// confirmation, the location with "Aplicar" and its confirmation, and the engine's report.
#include "Lumvane/AppModel.h"
#include "Lumvane/UI/Settings/ClaudeSettings.h"
#include "Lumvane/UI/Settings/tests/SettingsFixture.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

namespace lumvane::app {
namespace {

using testing::waitUntil;

// Drives the Claude pane through its widgets and checks three things against each other: what the
// pane shows, what the model has stored, and which requests went out to the engine. Tests follow
// one order: store the settings, start the model, then show the pane. Some inject a status or
// chats straight into the model's Claude store, so that a busy chat or an exact report needs no
// real session; others wait for the engine's own answer. Requests and dialog closings finish
// later, so these are awaited, while most effects of a click are checked at once.
const QString kProgram = QStringLiteral(LUMVANE_CLAUDE_PROGRAM);

// Adds the Claude settings, the pane and text helpers to the shared fixture. An empty path stands
// for automatic search, and store() has to run before startModel() to have any effect on the
// model.
class ClaudePane : public SettingsTest {
  protected:
    // The settings the model reads when it is made.
    void store(bool enabled, const QString& path) {
        SettingsFile settings;
        settings.write("claudeEnabled", enabled);
        settings.write("claudePath", path);
    }

    // Ownership goes to show(), so a test holds just a reference. The model must have been
    // started, since the pane is built on it.
    ClaudeSettings& showPane() { return show(std::make_unique<ClaudeSettings>(model())); }

    // Joins the visible texts with a bar, so one comparison covers both wording and order: a
    // missing program gives its reason, a bar, then the install hint.
    static QString statusText(ClaudeSettings& pane) {
        QStringList texts = visibleTexts(pane.status());
        return texts.join('|');
    }

    // Gives null for a null dialog or an unknown button name, and callers use the result directly,
    // so they assert the dialog first.
    static QPushButton* dialogButton(QMessageBox* dialog, const char* name) {
        return dialog ? dialog->findChild<QPushButton*>(name) : nullptr;
    }
};

TEST_F(ClaudePane, OffShowsOnlyTheSwitchAndOnShowsTheLocationAndASpinner) {
    store(false, "");
    startModel();
    ClaudeSettings& pane = showPane();
    EXPECT_FALSE(pane.enabledSwitch()->isChecked());
    EXPECT_FALSE(pane.location()->isVisible());
    EXPECT_EQ(pane.enabledSwitch()->objectName(), "claudeEnabled");
    EXPECT_EQ(pane.enabledSwitch()->text(), "Activar «Programar con IA»");
    // Holding the answer keeps the pane in its checking state until release(). Without it the
    // report could arrive before the spinner is looked at.
    sandbox_.hold("claude.setPath");

    pane.enabledSwitch()->click();
    EXPECT_TRUE(pane.location()->isVisible()) << "at once";
    ASSERT_TRUE(waitUntil([&] { return sent("claude.setPath").size() == 1; }));
    EXPECT_EQ(pane.status()->objectName(), "claudeChecking");
    EXPECT_TRUE(pane.status()->isVisible());
    sandbox_.release();
    // Accepts found or missing, because the result of an automatic search depends on the machine
    // running the test.
    ASSERT_TRUE(waitUntil([&] { return pane.status()->objectName() != "claudeChecking"; }));
    EXPECT_EQ(model().settings().readBool("claudeEnabled").get(), true);
    EXPECT_EQ(pane.pathField()->placeholderText(), "Automática (rutas habituales)");
    EXPECT_TRUE(visibleLabel(&pane,
                             "Claude no puede hacer commit, push, pull, merge, rebase, "
                             "reset, checkout ni stash por su cuenta: esas operaciones se "
                             "hacen desde Lumvane."));
}

// One working chat is enough to ask, even beside an idle one. The last argument of
// insertForTesting marks a chat as working, and confirming closes both chats.
TEST_F(ClaudePane, SwitchingOffAsksFirstWhileAChatWorks) {
    store(true, "");
    startModel();
    model().claude().setStatusForTesting(ClaudeStatus{true, QString("/c"), QString("1"), {}});
    model().claude().insertForTesting("c-idle", "repo-b", false);
    model().claude().insertForTesting("c-busy", "repo-a", true);
    ClaudeSettings& pane = showPane();

    // Dismissed: nothing changes.
    pane.enabledSwitch()->click();
    QMessageBox* dialog = pane.offDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->text(), "Claude está trabajando");
    EXPECT_EQ(dialog->informativeText(),
              "Al desactivar se cierran los chats abiertos y Claude se detiene a mitad de su "
              "trabajo.");
    EXPECT_EQ(dialogButton(dialog, "confirmButton")->text(), "Detener y desactivar");
    // A click would normally flip the checkbox straight away; it has to keep showing the stored
    // state until the user confirms.
    EXPECT_TRUE(pane.enabledSwitch()->isChecked()) << "the switch stays on";
    dialogButton(dialog, "cancelButton")->click();
    // The dialog goes away some time after the button press, so its absence is awaited before the
    // model is checked.
    ASSERT_TRUE(waitUntil([&] { return !pane.offDialog(); }));
    EXPECT_TRUE(model().claudeEnabled());
    EXPECT_TRUE(pane.enabledSwitch()->isChecked());
    EXPECT_TRUE(sent("claude.close").isEmpty());

    // Confirmed: off, and every chat is closed, the working one too.
    pane.enabledSwitch()->click();
    ASSERT_TRUE(pane.offDialog());
    // Fetched again from the pane, because the earlier pointer belongs to the dismissed dialog.
    dialogButton(pane.offDialog(), "confirmButton")->click();
    ASSERT_TRUE(waitUntil([&] { return sent("claude.close").size() == 2 && allAnswered(); }));
    EXPECT_FALSE(model().claudeEnabled());
    EXPECT_FALSE(pane.enabledSwitch()->isChecked());
    EXPECT_FALSE(pane.location()->isVisible());
    QStringList closed;
    for (const auto& request : sent("claude.close"))
        closed << QString::fromStdString(request.params()["chatId"].get<std::string>());
    // Sorted because the order in which the chats are closed is not part of what is tested.
    closed.sort();
    EXPECT_EQ(closed, (QStringList{"c-busy", "c-idle"}));
}

// An idle chat does not call for a confirmation. The model starts on the Code screen here, which
// cannot stay open once Claude is off, so it must move to Home.
TEST_F(ClaudePane, SwitchingOffWithNoChatWorkingLeavesTheCodingScreen) {
    store(true, "");
    startModel();
    model().claude().setStatusForTesting(ClaudeStatus{true, QString("/c"), QString("1"), {}});
    model().claude().insertForTesting("c-idle", "repo-a", false);
    model().setScreen(Screen::Code);
    ClaudeSettings& pane = showPane();
    pane.enabledSwitch()->click();
    EXPECT_FALSE(pane.offDialog());
    ASSERT_TRUE(waitUntil([&] { return !model().claudeEnabled() && allAnswered(); }));
    ASSERT_TRUE(waitUntil([&] { return model().screen() == Screen::Home; }));
    EXPECT_EQ(model().settings().readBool("claudeEnabled").get(), false);
}

// The button compares the trimmed text with the stored path. With /opt/claude stored, the same
// path with spaces and a tab around it is no change, but an empty field is one, since it returns
// to automatic search. With nothing stored, blanks alone trim to the same empty value and leave
// the button off.
TEST_F(ClaudePane, ApplyIsEnabledOnlyForANewLocation) {
    store(true, "/opt/claude");
    startModel();
    model().claude().setStatusForTesting(ClaudeStatus{true, QString("/c"), QString("1"), {}});
    ClaudeSettings& pane = showPane();
    EXPECT_EQ(pane.pathField()->text(), "/opt/claude");
    const struct {
        const char* stored;
        const char* typed;
        bool enabled;
    } cases[] = {
        {"/opt/claude", "/opt/claude", false},
        {"/opt/claude", "  /opt/claude\t", false},
        {"/opt/claude", "/opt/otro", true},
        {"/opt/claude", "", true},
        {"", "   ", false},
        {"", "\t", false},
        {"", "/usr/bin/claude", true},
    };
    for (const auto& c : cases) {
        // The stored path changes before the text is typed, and the button is read right after
        // both, so its state has to be current without a wait.
        model().setClaudePath(c.stored);
        pane.pathField()->setText(c.typed);
        EXPECT_EQ(pane.applyButton()->isEnabled(), c.enabled) << c.stored << " | " << c.typed;
    }
}

TEST_F(ClaudePane, ClearingTheFieldAppliesAutomaticSearch) {
    store(true, "/opt/nada/claude");
    startModel();
    ClaudeSettings& pane = showPane();
    // The stored path causes a first request on its own. Waiting for its answer makes the second
    // request below surely the one from the button.
    ASSERT_TRUE(waitUntil([&] { return sent("claude.setPath").size() == 1 && allAnswered(); }));
    pane.pathField()->clear();
    QTest::mouseClick(pane.applyButton(), Qt::LeftButton);
    EXPECT_EQ(model().claudePath(), "");
    EXPECT_EQ(model().settings().readText("claudePath").get(), QString(""));
    ASSERT_TRUE(waitUntil([&] { return sent("claude.setPath").size() == 2 && allAnswered(); }));
    // Automatic search goes out as no path at all.
    EXPECT_EQ(sent("claude.setPath").last().params(), Json::object());
}

// Covers partial reports as well. A missing version leaves two spaces in the sentence, a missing
// path shows a dash, and a program that is not available shows the engine's error, or a general
// sentence when there is none, followed by the hint in both cases.
TEST_F(ClaudePane, TheReportAsItIsShown) {
    store(true, "");
    startModel();
    model().claude().setStatusForTesting(ClaudeStatus{true, QString("/c"), QString("1"), {}});
    ClaudeSettings& pane = showPane();
    const QString hint =
        "Instálalo desde docs.claude.com/en/docs/claude-code/setup e inicia "
        "sesión una vez en la terminal con claude.";
    const struct {
        ClaudeStatus status;
        const char* object;
        QString text;
    } cases[] = {
        {{true, QString("/usr/bin/claude"), QString("2.1.348"), {}},
         "claudeFound",
         "Claude Code 2.1.348 en /usr/bin/claude"},
        {{true, QString("/usr/bin/claude"), std::nullopt, {}},
         "claudeFound",
         "Claude Code  en /usr/bin/claude"},
        {{true, std::nullopt, QString("2.1.348"), {}}, "claudeFound", "Claude Code 2.1.348 en —"},
        {{false, std::nullopt, std::nullopt, std::nullopt},
         "claudeMissing",
         "No se encuentra Claude Code.|" + hint},
        {{false, std::nullopt, std::nullopt, QString("No se pudo ejecutar «claude».")},
         "claudeMissing",
         "No se pudo ejecutar «claude».|" + hint},
    };
    for (const auto& c : cases) {
        model().claude().setStatusForTesting(c.status);
        // status() is asked for again in each round and the result is checked without waiting, so
        // the pane must redraw as soon as the report changes.
        EXPECT_EQ(pane.status()->objectName(), c.object);
        EXPECT_EQ(statusText(pane), c.text);
    }
    model().claude().setStatusForTesting(std::nullopt);
    EXPECT_EQ(pane.status()->objectName(), "claudeChecking") << "a cleared report: the spinner";
}

TEST_F(ClaudePane, ApplyingThePinnedProgramShowsItsVersion) {
    if (!QFileInfo::exists(kProgram)) GTEST_SKIP() << "scripts/install-deps.sh installs claude";
    store(true, "");
    startModel();
    ClaudeSettings& pane = showPane();
    ASSERT_TRUE(waitUntil([&] { return sent("claude.setPath").size() == 1 && allAnswered(); }));
    // The blanks around the path test the trimming: the model and the request get the bare path,
    // while the field is left as typed.
    pane.pathField()->setText("  " + kProgram + " ");
    QTest::mouseClick(pane.applyButton(), Qt::LeftButton);
    EXPECT_EQ(model().claudePath(), kProgram);
    EXPECT_EQ(pane.pathField()->text(), "  " + kProgram + " ") << "the field keeps what was typed";
    // The report of the automatic search may still arrive first: the pinned one comes last.
    ASSERT_TRUE(waitUntil([&] {
        // The version is part of the expected text, so this line has to change together with the
        // pinned program.
        return statusText(pane) == "Claude Code 2.1.348 en " + kProgram && allAnswered();
    })) << statusText(pane).toStdString();
    EXPECT_EQ(pane.status()->objectName(), "claudeFound");
    EXPECT_EQ(sent("claude.setPath").last().params(), Json({{"path", kProgram.toStdString()}}));
}

// A refused location shows the engine's reason here, and the store holds it for every screen
// that reads it: no endless spinner. The next accepted path brings the real report back.
TEST_F(ClaudePane, ARefusedLocationShowsWhy) {
    // The engine does not expand the tilde, so this path counts as relative and is refused.
    store(true, "~/.local/bin/claude");
    startModel();
    ClaudeSettings& pane = showPane();
    ASSERT_TRUE(waitUntil([&] { return pane.status()->objectName() == "claudeMissing"; }));
    EXPECT_TRUE(statusText(pane).startsWith("La ruta debe ser absoluta.|"))
        << statusText(pane).toStdString();
    ASSERT_TRUE(model().claude().status().has_value());
    EXPECT_EQ(model().claude().status()->error, QString("La ruta debe ser absoluta."));
    // Searches the whole pane, hidden widgets included, so a spinner left behind would be caught
    // even when status() points elsewhere.
    EXPECT_TRUE(pane.findChildren<QWidget*>("claudeChecking").isEmpty());

    // Returns instead of skipping, because the refusal has already been checked and a skip would
    // hide that result.
    if (!QFileInfo::exists(kProgram)) return;
    pane.pathField()->setText(kProgram);
    QTest::mouseClick(pane.applyButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return pane.status()->objectName() == "claudeFound"; }));
    EXPECT_TRUE(model().claude().status()->available);
}

TEST_F(ClaudePane, ApplyingAsksFirstWhileAChatWorks) {
    store(true, "");
    startModel();
    model().claude().setStatusForTesting(ClaudeStatus{true, QString("/c"), QString("1"), {}});
    ClaudeSettings& pane = showPane();
    ASSERT_TRUE(allAnswered());
    model().claude().insertForTesting("c-busy", "repo-a", true);
    // Starting the model may already have sent requests, so the checks below count from this
    // number and not from zero.
    const qsizetype before = sent("claude.setPath").size();

    pane.pathField()->setText("/opt/otro/claude");
    QTest::mouseClick(pane.applyButton(), Qt::LeftButton);
    QMessageBox* dialog = pane.applyDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->text(), "Claude está trabajando");
    EXPECT_EQ(dialog->informativeText(),
              "Al aplicar la nueva ruta se cierran los chats abiertos y Claude se detiene a "
              "mitad de su trabajo.");
    QPushButton* confirm = dialogButton(dialog, "confirmButton");
    EXPECT_EQ(confirm->text(), "Aplicar y detener");
    // The role tells the user's desktop that this choice loses work, so it is checked apart from
    // the button's text.
    EXPECT_EQ(dialog->buttonRole(confirm), QMessageBox::DestructiveRole);
    dialogButton(dialog, "cancelButton")->click();
    ASSERT_TRUE(waitUntil([&] { return !pane.applyDialog(); }));
    // A request that must not be sent gives nothing to wait for, so the test allows a short time
    // in which a wrong one could appear.
    testing::settle(std::chrono::milliseconds(100));
    EXPECT_EQ(model().claudePath(), "") << "cancelling stores nothing";
    EXPECT_EQ(sent("claude.setPath").size(), before) << "and sends nothing";

    // Cancelling left the typed path in the field and the button enabled, so a second click asks
    // again without retyping.
    QTest::mouseClick(pane.applyButton(), Qt::LeftButton);
    ASSERT_TRUE(pane.applyDialog());
    dialogButton(pane.applyDialog(), "confirmButton")->click();
    // The path is stored as soon as the user confirms; the request follows, and exactly one more
    // than before is expected.
    EXPECT_EQ(model().claudePath(), "/opt/otro/claude");
    ASSERT_TRUE(waitUntil([&] { return sent("claude.setPath").size() == before + 1; }));
}

}  // namespace
}  // namespace lumvane::app
