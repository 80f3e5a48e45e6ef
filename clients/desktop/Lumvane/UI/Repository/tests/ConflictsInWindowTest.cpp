// The conflicts screen inside the main window: a merge that stops on a conflict brings it up,
// and a save the engine refuses shows the engine's message in the window's alert while the
// resolver stays open with what was typed.
#include "Lumvane/UI/Look/MenuPicker.h"
#include "Lumvane/UI/Repository/ConflictResolverSheet.h"
#include "Lumvane/UI/Repository/ConflictsView.h"
#include "Lumvane/UI/Shell/AppActivity.h"
#include "Lumvane/UI/Shell/LumvaneApp.h"
#include "Lumvane/UI/Shell/MainWindow.h"
#include "apptesting/EventLoop.h"
#include "apptesting/GuiTest.h"
#include "apptesting/Sandbox.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>

namespace lumvane::app {
namespace {

using testing::runTask;
using testing::waitUntil;

// Drives the whole application, from a real repository to the alert, through one save that the
// engine turns down. Branches main and feat change the same line, so the confirmed merge stops and
// the window switches to the conflicts screen. The test picks a side in the resolver, types over
// it, and then resolves the file behind the application's back with git. The save therefore
// reaches the engine and comes back as an error, which must appear in the window's alert without
// costing the user the typed text.
TEST(ConflictsInWindow, ARefusedSaveShowsTheEngineMessageOverTheOpenResolver) {
    testing::Sandbox sandbox;
    const QString root = sandbox.makeRepository("repo", {{"saludo.txt", "hola\nmundo\n"}});
    sandbox.git(root, {"switch", "-q", "-c", "feat"});
    sandbox.writeFile(root + "/saludo.txt", "hola\nplaneta\n");
    sandbox.git(root, {"commit", "-q", "-am", "planeta"});
    sandbox.git(root, {"switch", "-q", "main"});
    sandbox.writeFile(root + "/saludo.txt", "hola\ntierra\n");
    sandbox.git(root, {"commit", "-q", "-am", "tierra"});

    PlatformServices services;
    // The platform services are stubs that do nothing, so no folder dialog or browser opens during
    // the test.
    services.pickFolder = [](QWidget*, const FolderRequest&) { return std::nullopt; };
    services.openUrl = [](const QUrl&) { return true; };
    services.revealFolder = [](const QString&) {};
    services.revealItem = [](const QString&) {};
    // The application receives a pointer to this object, so it is declared first and destroyed
    // after the application.
    ManualActivity activity{true};
    LumvaneApp app(LumvaneAppOptions{services, &activity, WindowOptions{}});
    MainWindow* window = app.newWindow();
    window->resize(1000, 680);
    testing::showAndSettle(window);
    AppModel& model = app.model();
    ASSERT_TRUE(waitUntil([&] { return model.hello() && model.recentsLoaded(); }));
    runTask(model.open(root));
    ASSERT_TRUE(waitUntil([&] { return model.repo() && !model.working(); }));

    ASSERT_TRUE(runTask(model.merge("feat")));
    // The merge does not run yet: it leaves a pending question in the model, and confirm carries
    // it out.
    ASSERT_TRUE(model.pending());
    runTask(model.confirm(*model.pending()));
    ASSERT_TRUE(waitUntil([&] { return window->detailScreen() == DetailScreen::Conflicts; }));
    auto* view = qobject_cast<ConflictsView*>(window->detailPane()->content());
    ASSERT_TRUE(view);
    EXPECT_EQ(view->title()->text(), "Conflictos (1)");
    ASSERT_EQ(view->resolveButtons().size(), 1);
    EXPECT_TRUE(view->resolveButtons().first()->isVisible());
    testing::saveScreenshot(window, "conflicts-window");

    view->resolveButtons().first()->click();
    ConflictResolverSheet* sheet = view->resolver();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->parentWidget(), window);
    ASSERT_TRUE(waitUntil([&] { return sheet->body() == ConflictResolverSheet::Body::text; }));
    sheet->conflictPickers().first()->setSelection(int(ConflictResolverSheet::Choice::ours));
    // Blocks count from zero, so block 1 is the second line. Picking ours made it "tierra", and
    // the selection stops before the line break, so the insertion replaces the word and keeps the
    // line.
    QTextCursor cursor(sheet->editor()->document()->findBlockByNumber(1));
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    cursor.insertText("mundo entero");
    // Marked resolved from outside meanwhile.
    sandbox.git(root, {"add", "saludo.txt"});
    sheet->resolveButton()->click();
    sheet->confirmDialog()->findChild<QPushButton*>("confirmSave")->click();
    ASSERT_TRUE(waitUntil([&] { return window->alert() && window->alert()->isVisible(); }));
    const auto resolves = sandbox.log().requests("conflict.resolve");
    ASSERT_EQ(resolves.size(), 1);
    // The alert is compared with the engine's own answer from the log, found by request id, so the
    // test does not depend on the wording of the message.
    const auto answer = sandbox.log().answerTo(resolves.first().id());
    ASSERT_TRUE(answer && answer->contains("error"));
    EXPECT_EQ(window->alert()->error().message,
              QString::fromStdString((*answer)["error"].value("message", "")));
    // A refused save keeps the resolver, its visibility and the hand edit. A successful one closes
    // it.
    EXPECT_TRUE(view->resolver());
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->text(), "hola\nmundo entero\n");
    testing::saveScreenshot(window->alert(), "conflict-resolver-refused-save");
}

}  // namespace
}  // namespace lumvane::app
