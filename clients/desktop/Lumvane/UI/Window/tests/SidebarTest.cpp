// The sidebar over the model's state, and its recent rows against the real engine.
#include "Lumvane/UI/Look/Badge.h"
#include "Lumvane/UI/Look/IconMenu.h"
#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/SidebarLabelStyle.h"
#include "Lumvane/UI/Look/TextColor.h"
#include "Lumvane/UI/Parts/Spinner.h"
#include "Lumvane/UI/Window/Sidebar.h"
#include "apptesting/DesktopServices.h"
#include "apptesting/GuiTest.h"
#include "apptesting/ModelFixture.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>

namespace lumvane::app {
namespace {

using testing::Recorded;
using testing::recordingServices;
using testing::runTask;
using testing::waitUntil;

// The texts of a menu as it shows them, "---" for a divider.
QStringList textsOf(QMenu* menu) {
    emit menu->aboutToShow();
    QStringList texts;
    for (QAction* action : menu->actions())
        texts << (action->isSeparator() ? "---" : action->text());
    return texts;
}

double optionsOpacity(RecentRepoRow* row) {
    return static_cast<QGraphicsOpacityEffect*>(row->options()->graphicsEffect())->opacity();
}

RecentRepo recent(const QString& id, const QString& name, bool exists) {
    return RecentRepo{id, name, "/tmp/" + name, 0, exists};
}

QList<Screen> selectedScreens(const Sidebar& sidebar) {
    QList<Screen> selected;
    for (SidebarItem* item : sidebar.items()) {
        if (item->isSelected()) selected << item->screen();
    }
    return selected;
}

TEST(Sidebar, WithNoRepositoryOpenTheScreensAreInactive) {
    AppModel model;
    AppModelTestAccess access(model);
    access.setRecents({recent("a", "uno", true), recent("b", "dos", true)});
    Recorded recorded;
    Sidebar sidebar(model, recordingServices(recorded));
    sidebar.resize(240, 600);
    testing::showAndSettle(&sidebar);

    EXPECT_FALSE(sidebar.welcomeButton()->isEnabled());
    EXPECT_EQ(sidebar.welcomeButton()->objectName(), "goWelcome");
    EXPECT_EQ(sidebar.welcomeButton()->accessibleName(), "Volver a la pantalla inicial");
    for (SidebarItem* item : sidebar.items())
        EXPECT_FALSE(item->isEnabled()) << item->text().toStdString();
    EXPECT_TRUE(selectedScreens(sidebar).isEmpty());

    IconMenu* add = sidebar.addMenu();
    EXPECT_EQ(add->objectName(), "addRepository");
    EXPECT_EQ(add->accessibleName(), "Añadir repositorio");
    EXPECT_EQ(textsOf(add->items()),
              (QStringList{"Abrir repositorio…", "Clonar repositorio…", "Crear repositorio…"}));
    add->items()->actions()[1]->trigger();
    EXPECT_TRUE(model.showClone());
    add->items()->actions()[0]->trigger();
    add->items()->actions()[2]->trigger();
    EXPECT_EQ(recorded.picked, 2) << "open and create ask for a folder";

    const QList<RecentRepoRow*> rows = sidebar.recentRows();
    ASSERT_EQ(rows.size(), 2);
    for (RecentRepoRow* row : rows) {
        EXPECT_EQ(row->openButton()->property("symbol").toString(), "folder");
        EXPECT_EQ(row->options()->objectName(), "repoOptions");
        EXPECT_EQ(row->options()->accessibleName(), "Opciones de " + row->repo().name);
        EXPECT_EQ(optionsOpacity(row), 0.0) << "invisible until the pointer is over the row";
    }
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(rows[0], &enter);
    EXPECT_EQ(optionsOpacity(rows[0]), 1.0);
    EXPECT_EQ(optionsOpacity(rows[1]), 0.0);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(rows[0], &leave);
    EXPECT_EQ(optionsOpacity(rows[0]), 0.0);

    sidebar.settingsButton()->click();
    EXPECT_EQ(model.screen(), Screen::Settings);
    // Blue, shaded to read on the sidebar.
    EXPECT_EQ(sidebar.settingsButton()->palette().color(QPalette::ButtonText),
              accentText(lvBlue(), sidebar.palette()));
    testing::saveScreenshot(&sidebar, "sidebar-closed");
}

TEST(Sidebar, BadgesAndTheCodeRowFollowTheModel) {
    AppModel model;
    AppModelTestAccess access(model);
    access.setRepo(RepoInfo{"r1", "uno", "/tmp/uno"});
    Recorded recorded;
    Sidebar sidebar(model, recordingServices(recorded));
    sidebar.resize(240, 600);
    testing::showAndSettle(&sidebar);
    SidebarItem* changes = sidebar.item(Screen::Changes);
    SidebarItem* conflicts = sidebar.item(Screen::Conflicts);
    SidebarItem* code = sidebar.item(Screen::Code);

    EXPECT_FALSE(changes->badge()->isVisible()) << "no status, no badge";
    RepoStatus status;
    status.files = {FileChange{"a"}, FileChange{"b"}, FileChange{"c"}};
    access.setStatus(status);
    EXPECT_TRUE(changes->badge()->isVisible());
    EXPECT_EQ(changes->badge()->text(), "3");
    EXPECT_TRUE(conflicts->isVisible()) << "always listed";
    EXPECT_FALSE(conflicts->badge()->isVisible());
    access.setConflicts({"x.txt", "y.txt"});
    EXPECT_EQ(conflicts->badge()->text(), "2");

    EXPECT_FALSE(code->isVisible()) << "no assistant, no row";
    access.setClaudeEnabled(true);
    EXPECT_TRUE(code->isVisible());
    EXPECT_EQ(code->objectName(), "sidebarCode");
    EXPECT_FALSE(code->spinner()->isVisible());
    model.claude().insertForTesting("chat", "r1", true);
    EXPECT_TRUE(code->spinner()->isVisible());
    EXPECT_EQ(code->spinner()->accessibleName(), "Claude está trabajando");
    testing::saveScreenshot(&sidebar, "sidebar-open");
}

TEST(Sidebar, TheRowsSelectTheScreenShown) {
    AppModel model;
    AppModelTestAccess access(model);
    access.setRepo(RepoInfo{"r1", "uno", "/tmp/uno"});
    Recorded recorded;
    Sidebar sidebar(model, recordingServices(recorded));
    testing::showAndSettle(&sidebar);
    EXPECT_EQ(selectedScreens(sidebar), QList<Screen>{Screen::Home});
    sidebar.item(Screen::History)->click();
    EXPECT_EQ(model.screen(), Screen::History);
    sidebar.item(Screen::History)->click();
    EXPECT_EQ(selectedScreens(sidebar), QList<Screen>{Screen::History})
        << "a second click keeps it";
    sidebar.item(Screen::History)->setFocus();
    QTest::keyClick(sidebar.item(Screen::History), Qt::Key_Down);
    EXPECT_EQ(model.screen(), Screen::Branches) << "the arrow keys move as in a list";
    sidebar.settingsButton()->click();
    EXPECT_TRUE(selectedScreens(sidebar).isEmpty()) << "settings has no row";
    sidebar.item(Screen::Changes)->click();
    EXPECT_EQ(model.screen(), Screen::Changes);
    EXPECT_EQ(selectedScreens(sidebar), QList<Screen>{Screen::Changes});
    sidebar.welcomeButton()->click();
    EXPECT_FALSE(model.repo().has_value()) << "the product name leads back to the start";
}

class SidebarRecents : public ModelTest {
  protected:
    static RecentRepoRow* rowOf(const Sidebar& sidebar, const QString& path) {
        for (RecentRepoRow* row : sidebar.recentRows()) {
            if (row->repo().path == path) return row;
        }
        return nullptr;
    }
};

TEST_F(SidebarRecents, RecentRowsOpenRevealAndForgetRepositories) {
    const QString uno = sandbox_.makeRepository("uno", {{"a.txt", "uno\n"}});
    const QString gone = sandbox_.makeRepository("perdido", {{"a.txt", "dos\n"}});
    startModel();
    runTask(model().open(gone));
    runTask(model().open(uno));
    ASSERT_TRUE(QDir(gone).removeRecursively());
    runTask(model().loadRecents());
    Recorded recorded;
    Sidebar sidebar(model(), recordingServices(recorded));
    sidebar.resize(240, 600);
    testing::showAndSettle(&sidebar);

    // Both were opened within one second, so the list's order between them is not settled.
    ASSERT_EQ(sidebar.recentRows().size(), 2);
    RecentRepoRow* open = rowOf(sidebar, uno);
    RecentRepoRow* missing = rowOf(sidebar, gone);
    ASSERT_TRUE(open && missing);
    ASSERT_FALSE(missing->repo().exists);

    // The missing repository: secondary, its path in the tooltip, and a click still tries.
    EXPECT_EQ(missing->openButton()->toolTip(), "No se encuentra: " + gone);
    EXPECT_EQ(missing->openButton()->palette().color(QPalette::ButtonText),
              secondaryColor(sidebar.palette()));
    EXPECT_EQ(open->openButton()->toolTip(), uno);
    missing->openButton()->click();
    ASSERT_TRUE(waitUntil([&] { return model().error().has_value(); }));
    ASSERT_TRUE(waitUntil([&] { return !model().working(); }));
    EXPECT_EQ(model().repo()->path, uno) << "the open repository stays";

    // The open repository's row.
    EXPECT_EQ(open->openButton()->property("symbol").toString(), "folder.fill");
    EXPECT_EQ(optionsOpacity(open), 1.0);
    const QStringList openOptions{"Cerrar repositorio", "Mostrar en el gestor de archivos",
                                  "Quitar de la lista"};
    EXPECT_EQ(textsOf(open->options()->items()), openOptions);
    EXPECT_EQ(textsOf(missing->options()->items()), openOptions.mid(1));
    QContextMenuEvent context(QContextMenuEvent::Mouse, QPoint(5, 5),
                              open->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(open, &context);
    testing::saveScreenshot(&sidebar, "sidebar-recents");
    auto* popup = open->findChild<QMenu*>("repoContextMenu");
    ASSERT_NE(popup, nullptr);
    QStringList contextTexts;
    for (QAction* action : popup->actions()) contextTexts << action->text();
    EXPECT_EQ(contextTexts, openOptions);
    popup->close();

    open->options()->items()->actions()[1]->trigger();
    EXPECT_EQ(recorded.revealed, QStringList{uno});

    // Clicking the open repository selects it anew.
    model().setScreen(Screen::History);
    const qsizetype opens = sent("repo.open").size();
    open->openButton()->click();
    ASSERT_TRUE(waitUntil([&] { return model().screen() == Screen::Home && !model().working(); }));
    EXPECT_EQ(sent("repo.open").size(), opens + 1);

    // Forgetting the open repository returns to the start and the row goes.
    open = rowOf(sidebar, uno);
    textsOf(open->options()->items());
    open->options()->items()->actions().last()->trigger();
    ASSERT_TRUE(waitUntil([&] { return !model().repo() && sidebar.recentRows().size() == 1; }));
    EXPECT_EQ(sidebar.recentRows()[0]->repo().path, gone);
    EXPECT_EQ(sidebar.recentRows()[0]->openButton()->property("symbol").toString(), "folder");
}

}  // namespace
}  // namespace lumvane::app

namespace lumvane::app {
namespace {

// What a screen reader reaches of the screen rows: radio buttons named by title and count,
// whose default action shows the screen and leaves exactly one row checked.
TEST(Sidebar, TheScreenRowsDefaultActionShowsTheirScreen) {
    AppModel model;
    AppModelTestAccess access(model);
    access.setRepo(RepoInfo{"r1", "uno", "/tmp/uno"});
    RepoStatus status;
    status.files = {FileChange{"a"}, FileChange{"b"}, FileChange{"c"}};
    access.setStatus(status);
    Recorded recorded;
    Sidebar sidebar(model, recordingServices(recorded));
    sidebar.resize(240, 600);
    testing::showAndSettle(&sidebar);

    const auto checkedRows = [&] {
        QStringList checked;
        for (SidebarItem* item : sidebar.items()) {
            if (QAccessible::queryAccessibleInterface(item)->state().checked)
                checked << item->text();
        }
        return checked;
    };
    const struct {
        Screen screen;
        const char* name;
    } rows[] = {
        {Screen::Changes, "Cambios (3)"},  {Screen::History, "Historial"},
        {Screen::Branches, "Ramas"},       {Screen::Remotes, "Remotos"},
        {Screen::Conflicts, "Conflictos"}, {Screen::Home, "Inicio"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QAccessibleInterface* item =
            QAccessible::queryAccessibleInterface(sidebar.item(row.screen));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->role(), QAccessible::RadioButton);
        EXPECT_EQ(item->text(QAccessible::Name), row.name);
        ASSERT_NE(item->actionInterface(), nullptr);
        const QStringList actions = item->actionInterface()->actionNames();
        ASSERT_FALSE(actions.isEmpty());
        EXPECT_EQ(actions.first(), QAccessibleActionInterface::pressAction());
        EXPECT_FALSE(actions.contains(QAccessibleActionInterface::toggleAction()));
        item->actionInterface()->doAction(actions.first());
        EXPECT_EQ(model.screen(), row.screen);
        EXPECT_EQ(checkedRows(), QStringList{sidebar.item(row.screen)->text()});
    }
    // Space on a focused row shows its screen too; pressing it again unchecks nothing.
    sidebar.item(Screen::Branches)->setFocus();
    QTest::keyClick(sidebar.item(Screen::Branches), Qt::Key_Space);
    QTest::keyClick(sidebar.item(Screen::Branches), Qt::Key_Space);
    EXPECT_EQ(model.screen(), Screen::Branches);
    EXPECT_EQ(checkedRows(), QStringList{"Ramas"});
    // "Ajustes" is no row of the list: none stays checked.
    sidebar.settingsButton()->click();
    EXPECT_TRUE(checkedRows().isEmpty());
}

}  // namespace
}  // namespace lumvane::app

namespace lumvane::app {
namespace {

// A recent row's options show while they have the keyboard focus, as while the pointer is over
// the row: a keyboard user never lands on an invisible button.
TEST(Sidebar, ARowsOptionsShowWhileFocused) {
    AppModel model;
    AppModelTestAccess access(model);
    access.setRecents({recent("a", "uno", true), recent("b", "dos", true)});
    Recorded recorded;
    Sidebar sidebar(model, recordingServices(recorded));
    sidebar.resize(240, 600);
    testing::showAndSettle(&sidebar);
    sidebar.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sidebar));
    RecentRepoRow* row = sidebar.recentRows().first();
    EXPECT_EQ(optionsOpacity(row), 0.0);
    row->options()->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(optionsOpacity(row), 1.0);
    sidebar.settingsButton()->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(optionsOpacity(row), 0.0);
}

}  // namespace
}  // namespace lumvane::app

namespace lumvane::app {
namespace {

// Switching the appearance while the window is open gives the sidebar's texts the new palette's
// colours: light text on the dark sidebar, never the light palette's dark text.
TEST(Sidebar, TextsFollowAnAppearanceSwitch) {
    QApplication::setPalette(lightPalette());
    AppModel model;
    AppModelTestAccess access(model);
    access.setRecents({recent("a", "uno", true)});
    access.setRepo(RepoInfo{"a", "uno", "/tmp/uno"});
    Recorded recorded;
    Sidebar sidebar(model, recordingServices(recorded));
    sidebar.resize(240, 600);
    testing::showAndSettle(&sidebar);

    QApplication::setPalette(darkPalette());
    testing::settle(std::chrono::milliseconds(50));
    const QColor window = darkPalette().color(QPalette::Window);
    const auto shown = [&](QWidget* widget, QPalette::ColorRole role) {
        return composedOver(widget->palette().color(role), window);
    };
    QLabel* recentsTitle = nullptr;
    for (QLabel* label : sidebar.findChildren<QLabel*>())
        if (label->text() == "Repositorios") recentsTitle = label;
    ASSERT_NE(recentsTitle, nullptr);
    const QList<std::pair<const char*, QColor>> texts = {
        {"Lumvane", shown(sidebar.welcomeButton(), QPalette::ButtonText)},
        {"uno", shown(sidebar.recentRows().first()->openButton(), QPalette::ButtonText)},
        {"Ajustes", shown(sidebar.settingsButton(), QPalette::ButtonText)},
        {"Repositorios", shown(recentsTitle, QPalette::WindowText)},
    };
    for (const auto& [what, colour] : texts) EXPECT_GE(contrastRatio(colour, window), 4.5) << what;
    QApplication::setPalette(lightPalette());
}

}  // namespace
}  // namespace lumvane::app

namespace lumvane::app {
namespace {

// The selected row's symbol takes the selection's text colour while the window is inactive too
// (a sheet is open, or has just closed): never blue on the blue of the selection.
// The count on the selected row reads on the selection's fill, in both palettes.
TEST(Sidebar, TheSelectedRowsCountReads) {
    for (const QPalette& palette : {lightPalette(), darkPalette()}) {
        QApplication::setPalette(palette);
        AppModel model;
        AppModelTestAccess access(model);
        access.setRepo(RepoInfo{"r1", "uno", "/tmp/uno"});
        RepoStatus status;
        status.files = {FileChange{"a"}, FileChange{"b"}};
        access.setStatus(status);
        Recorded recorded;
        Sidebar sidebar(model, recordingServices(recorded));
        sidebar.resize(240, 600);
        testing::showAndSettle(&sidebar);
        QApplication::setActiveWindow(&sidebar);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&sidebar));
        SidebarItem* changes = sidebar.item(Screen::Changes);
        changes->click();
        ASSERT_TRUE(changes->isSelected());
        Badge* badge = changes->badge();
        ASSERT_TRUE(badge->isVisible());
        // The appearance switched away and back while the row stays selected.
        QApplication::setPalette(palette.color(QPalette::Window) ==
                                         lightPalette().color(QPalette::Window)
                                     ? darkPalette()
                                     : lightPalette());
        QApplication::setPalette(palette);
        const QImage image = changes->grab().toImage();
        const QRect area(badge->mapTo(changes, QPoint(0, 0)), badge->size());
        QHash<QRgb, int> counts;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) ++counts[image.pixel(x, y)];
        QRgb capsule = 0;
        for (auto it = counts.begin(); it != counts.end(); ++it)
            if (!counts.contains(capsule) || it.value() > counts[capsule]) capsule = it.key();
        const QColor letters = badge->palette().color(QPalette::WindowText);
        EXPECT_GE(contrastRatio(letters, QColor(capsule)), 4.5)
            << letters.name().toStdString() << " on " << QColor(capsule).name().toStdString();
    }
    QApplication::setPalette(lightPalette());
}

TEST(Sidebar, TheSelectedRowsSymbolStandsOutInAnInactiveWindow) {
    AppModel model;
    AppModelTestAccess access(model);
    access.setRepo(RepoInfo{"r1", "uno", "/tmp/uno"});
    Recorded recorded;
    Sidebar sidebar(model, recordingServices(recorded));
    sidebar.resize(240, 600);
    testing::showAndSettle(&sidebar);
    SidebarItem* changes = sidebar.item(Screen::Changes);
    changes->click();
    ASSERT_TRUE(changes->isSelected());
    // Another window takes the activation, as a sheet does.
    QWidget sheet;
    sheet.resize(100, 100);
    sheet.show();
    sheet.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
    ASSERT_FALSE(changes->isActiveWindow());
    const QImage image = changes->grab().toImage();
    int light = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 6; x < 6 + SidebarLabelStyle::iconFrameWidth(); ++x)
            if (qGray(image.pixel(x, y)) > 200) ++light;
    }
    EXPECT_GT(light, 5) << "the symbol is drawn in the selected text's white";
}

}  // namespace
}  // namespace lumvane::app
