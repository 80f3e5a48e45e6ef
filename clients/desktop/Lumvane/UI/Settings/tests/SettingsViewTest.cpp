// The settings screen: the section it opens on, the section list and the pane card, and the
// section requests of other screens.
#include "Lumvane/AppModel.h"
#include "Lumvane/UI/Look/Card.h"
#include "Lumvane/UI/Look/TextScale.h"
#include "Lumvane/UI/Parts/SettingsRequest.h"
#include "Lumvane/UI/Settings/AccountsSettings.h"
#include "Lumvane/UI/Settings/ClaudeSettings.h"
#include "Lumvane/UI/Settings/SettingsView.h"
#include "Lumvane/UI/Settings/tests/SettingsFixture.h"

#include <QAccessible>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace lumvane::app {
namespace {

class Settings : public SettingsTest {
  protected:
    // The fixture's shown_ owns the view, so each call destroys the one shown before and the
    // returned reference holds only until the next call. The default hands over an explicit
    // nullopt, meaning "no LVSettings value"; leaving the constructor argument out altogether
    // makes the view look the value up itself.
    SettingsView& showSettings(const std::optional<QString>& lvSettings = std::nullopt) {
        return show(std::make_unique<SettingsView>(ViewEnvironment{model(), PlatformServices{}},
                                                   lvSettings));
    }
};

// The meta-object reports the run-time class with its namespaces, so the expected names must be
// fully qualified, as in "lumvane::app::GitSettings".
const char* paneClass(SettingsView& view) {
    return view.pane()->metaObject()->className();
}

TEST_F(Settings, OpensOnTheSectionLVSettingsOrARequestNames) {
    startModel();
    const struct {
        std::optional<QString> lvSettings;
        std::optional<QString> requested;
        SettingsSection section;
        const char* pane;
    } cases[] = {
        {std::nullopt, std::nullopt, SettingsSection::General, "lumvane::app::GeneralSettings"},
        {QString("Claude Code"), std::nullopt, SettingsSection::Claude,
         "lumvane::app::ClaudeSettings"},
        {QString("git"), std::nullopt, SettingsSection::General, "lumvane::app::GeneralSettings"},
        {QString("Ajustes"), std::nullopt, SettingsSection::General,
         "lumvane::app::GeneralSettings"},
        {QString(""), std::nullopt, SettingsSection::General, "lumvane::app::GeneralSettings"},
        {std::nullopt, QString("IA"), SettingsSection::AI, "lumvane::app::AISettings"},
        {std::nullopt, QString("Claude Code"), SettingsSection::Claude,
         "lumvane::app::ClaudeSettings"},
        {QString("Acerca de"), QString("IA"), SettingsSection::About,
         "lumvane::app::AboutSettings"},
    };
    for (const auto& c : cases) {
        // The request is left with the model before the view exists, because the view picks its
        // opening section from it.
        if (c.requested) requestSettingsSection(model(), *c.requested);
        SettingsView& view = showSettings(c.lvSettings);
        const std::string label = c.lvSettings.value_or("(none)").toStdString() + " / " +
                                  c.requested.value_or("(none)").toStdString();
        EXPECT_EQ(view.section(), c.section) << label;
        EXPECT_STREQ(paneClass(view), c.pane) << label;
        // Each button is compared with the expected section, so the right one must be selected and
        // the others must not be.
        for (SectionButton* button : view.sectionButtons())
            EXPECT_EQ(button->isSelected(), button->section() == c.section) << label;
        // Opening uses the request up even when LVSettings won, as in the "Acerca de" / "IA" case.
        // A request left over would otherwise steer a later showing.
        EXPECT_EQ(takeSettingsSectionRequest(model()), std::nullopt) << "used up: " << label;
    }
}

// The pair on the command line hides the stored "Apariencia" even when it names no section:
// "claude code" fails the exact match and opens General, with no second try at the file.
TEST_F(Settings, TheCommandLineWinsOverTheSettingsFile) {
    startModel();
    model().settings().write("LVSettings", QStringLiteral("Apariencia"));
    const struct {
        QStringList arguments;
        SettingsSection section;
    } cases[] = {
        {{"lumvane", "-LVSettings", "Claude Code"}, SettingsSection::Claude},
        {{"lumvane"}, SettingsSection::Appearance},
        {{"lumvane", "-LVSettings", "claude code"}, SettingsSection::General},
    };
    for (const auto& c : cases) {
        SettingsView& view = showSettings(lvSettingsValue(c.arguments, model().settings()));
        EXPECT_EQ(view.section(), c.section) << c.arguments.join(' ').toStdString();
    }
    // This process was started without the pair: the file's value.
    SettingsView& view =
        show(std::make_unique<SettingsView>(ViewEnvironment{model(), PlatformServices{}}));
    EXPECT_EQ(view.section(), SettingsSection::Appearance);
}

// Each entry must lead to its own pane, with exactly one entry selected afterwards. General comes
// last among the cases so that its second pane can be told apart from the one the screen opened
// with.
TEST_F(Settings, SevenEntriesSelectTheirPaneByClickAndByTheirDefaultAction) {
    startModel();
    SettingsView& view = showSettings();
    QStringList titles;
    for (SectionButton* button : view.sectionButtons()) titles << button->text();
    EXPECT_EQ(titles, (QStringList{"General", "Git", "Cuentas", "IA", "Claude Code", "Apariencia",
                                   "Acerca de"}));
    EXPECT_TRUE(view.card()->isVisible());
    EXPECT_EQ(view.card()->content(), view.pane());

    // The selected entry again: the same pane stays.
    QWidget* general = view.pane();
    // QPointer turns null when the widget is destroyed, which lets the check further down detect
    // the deletion without touching a dangling pointer.
    const QPointer<QWidget> first(general);
    QTest::mouseClick(view.sectionButton(SettingsSection::General), Qt::LeftButton);
    EXPECT_EQ(view.pane(), general);

    const struct {
        SettingsSection section;
        const char* pane;
    } cases[] = {
        {SettingsSection::Git, "lumvane::app::GitSettings"},
        {SettingsSection::Accounts, "lumvane::app::AccountsSettings"},
        {SettingsSection::AI, "lumvane::app::AISettings"},
        {SettingsSection::Claude, "lumvane::app::ClaudeSettings"},
        {SettingsSection::Appearance, "lumvane::app::AppearanceSettings"},
        {SettingsSection::About, "lumvane::app::AboutSettings"},
        {SettingsSection::General, "lumvane::app::GeneralSettings"},
    };
    // The two ways of activating an entry alternate: Git, AI, Appearance and General are clicked,
    // while Accounts, Claude and About go through the accessibility interface.
    bool byClick = true;
    for (const auto& c : cases) {
        SectionButton* button = view.sectionButton(c.section);
        if (byClick) {
            QTest::mouseClick(button, Qt::LeftButton);
        } else {
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
            ASSERT_TRUE(accessible);
            ASSERT_TRUE(accessible->actionInterface());
            const QStringList actions = accessible->actionInterface()->actionNames();
            ASSERT_FALSE(actions.isEmpty());
            EXPECT_EQ(actions.first(), QAccessibleActionInterface::pressAction());
            EXPECT_EQ(accessible->text(QAccessible::Name), button->text());
            accessible->actionInterface()->doAction(actions.first());
            // An accessible press may take effect only once the event loop has run, so the test
            // waits for the section; a mouse click is checked straight away.
            ASSERT_TRUE(testing::waitUntil([&] { return view.section() == c.section; }));
            EXPECT_TRUE(accessible->state().selected);
        }
        byClick = !byClick;
        EXPECT_EQ(view.section(), c.section);
        EXPECT_STREQ(paneClass(view), c.pane);
        EXPECT_TRUE(view.pane()->isVisible());
        // isSelected() adds 0 or 1 per entry, so a sum of 1 rules out both a stale second
        // selection and none at all.
        int selected = 0;
        for (SectionButton* entry : view.sectionButtons()) selected += entry->isSelected();
        EXPECT_EQ(selected, 1);
    }
    // The first General pane went with its selection: the one shown now is a new one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Objects released with deleteLater stay alive until their deferred deletion is handled, so
    // pending ones are flushed just before this check.
    EXPECT_TRUE(first.isNull()) << "a pane is built anew at each selection";

    // The comma operator runs select() before pane() is read. Reading the pane first would give
    // the General pane, and the cast would yield null.
    auto* accounts =
        qobject_cast<AccountsSettings*>((view.select(SettingsSection::Accounts), view.pane()));
    ASSERT_TRUE(accounts);
    testing::saveScreenshot(&view, "settings-offscreen-accounts");
}

// Neither unsaved text nor the chosen section may survive: a pane loses its edits when another
// section is selected, and a new screen opens on General again.
TEST_F(Settings, AnotherShowingStartsOverAndTheGitFieldsForgetTheirText) {
    // The identity is written to the sandbox's global Git configuration before the model starts,
    // so the Git pane has a known name to load.
    sandbox_.git(sandbox_.home(), {"config", "--global", "user.name", "Ana"});
    startModel();
    {
        SettingsView& view = showSettings();
        view.select(SettingsSection::Git);
        auto* name = view.pane()->findChild<QLineEdit*>("identityName");
        ASSERT_TRUE(name);
        // The field is filled some time after the pane appears. Waiting for "Ana" also keeps a
        // late load from overwriting the text typed next.
        ASSERT_TRUE(testing::waitUntil([&] { return name->text() == "Ana"; }));
        name->setText("Sin guardar");
        view.select(SettingsSection::Appearance);
        view.select(SettingsSection::Git);
        // The field is looked up again because the earlier pointer belonged to a pane that has
        // been replaced.
        auto* again = view.pane()->findChild<QLineEdit*>("identityName");
        ASSERT_TRUE(again);
        ASSERT_TRUE(testing::waitUntil([&] { return again->text() == "Ana"; }))
            << "typed text leaves with its pane";
        view.select(SettingsSection::Appearance);
        EXPECT_EQ(view.section(), SettingsSection::Appearance);
        // Destroying the view ends the first showing completely, so the next one cannot take over
        // state from a living widget.
        shown_.reset();
    }
    SettingsView& again = showSettings();
    EXPECT_EQ(again.section(), SettingsSection::General) << "not the section chosen before";
}

TEST_F(Settings, FitsANarrowWindowAtTheLargestText) {
    startModel();
    TextScale::shared().setFactor(1.5);
    SettingsView& view = showSettings();
    for (const SettingsSectionInfo& info : settingsSections()) {
        view.select(info.section);
        // The view is set to 780 by 720 for each section, and the events are processed so that the
        // layout has settled before widths are read.
        view.resize(1000 - 220, 720);
        QCoreApplication::processEvents();
        auto* scroll = view.findChild<QScrollArea*>("settingsScroll");
        ASSERT_TRUE(scroll);
        // Content no wider than the viewport means the pane needs no sideways scrolling.
        EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width())
            << info.title.toStdString();
        for (SectionButton* button : view.sectionButtons())
            EXPECT_GE(button->width(), button->sizeHint().width()) << "never cut";
    }
    // The factor is shared by the whole process, so it is put back for the tests that run after
    // this one.
    TextScale::shared().setFactor(1.0);
}

}  // namespace
}  // namespace lumvane::app
