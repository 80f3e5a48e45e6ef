// The conflicts screen: what it shows for each state of the model, the abort question while the
// assistant works, marking hand-fixed files, and a merge conflict resolved end to end.
#include "ConflictFixture.h"
#include "Lumvane/UI/Look/EmptyState.h"
#include "Lumvane/UI/Look/MenuPicker.h"
#include "Lumvane/UI/Repository/ConflictsView.h"

#include <gtest/gtest.h>

#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QTest>

namespace lumvane::app {
namespace {

using testing::runTask;
using testing::waitUntil;

// Exercises the conflicts screen on its own, without the main window, in two ways. The first test
// writes states straight into the model through its test access and reads which widgets appear;
// the others create real conflicts and let button presses travel through the model to the engine.
// Results are then checked on three sides: the widgets, the requests in the log, and what git
// reports or the disk holds. Actions finish later than the click that starts them, so most checks
// on their outcome wait for a condition first.
bool shown(QWidget* root, QWidget* widget) {
    return widget && widget->isVisibleTo(root);
}

// The visible child with that object name, if any.
QWidget* visibleChild(QWidget* root, const char* name) {
    // Several widgets may carry the same object name, so the search goes on past hidden ones.
    // Visibility is taken relative to root, which makes the answer independent of whether root
    // itself is on screen.
    for (QWidget* child : root->findChildren<QWidget*>(name)) {
        if (child->isVisibleTo(root)) return child;
    }
    return nullptr;
}

// Only the branch and the state are filled in; the other fields keep their defaults.
RepoStatus statusIn(RepoState state) {
    RepoStatus status;
    status.branch = "main";
    status.state = state;
    return status;
}

class ConflictsScreen : public ConflictTest {};

// The bottom bar depends on the merge state and the assistant buttons on having both a conflict
// and the assistant enabled. The last case has the assistant on but no conflicts, so those buttons
// must stay hidden.
TEST_F(ConflictsScreen, ShowsWhatTheConflictsAndTheMergeLeave) {
    startModel();
    const struct {
        const char* name;
        QStringList conflicts;
        std::optional<RepoState> state;
        bool assistant;
        const char* block;  // the object name of what the main block shows
        bool bottomBar;
        bool completeEnabled;
    } cases[] = {
        {"conflicts while merging",
         {"src/app/b.txt", "a.txt"},
         RepoState::Merging,
         true,
         "conflictsWarning",
         true,
         false},
        {"conflicts in a rebase",
         {"a.txt"},
         RepoState::Rebasing,
         false,
         "conflictsWarning",
         false,
         false},
        {"conflicts without a status",
         {"a.txt"},
         std::nullopt,
         true,
         "conflictsWarning",
         false,
         false},
        {"all resolved, merge not completed",
         {},
         RepoState::Merging,
         false,
         "allResolved",
         true,
         true},
        {"nothing", {}, RepoState::Clean, true, "noConflicts", false, false},
    };
    for (const auto& c : cases) {
        access().setConflicts(c.conflicts);
        // The model is shared by all the cases, so each one sets conflicts, status and assistant
        // again; otherwise a value from the case before would leak in. The nullopt status is a
        // state of its own, in which conflicts show but the bottom bar does not.
        access().setStatus(c.state ? std::optional(statusIn(*c.state)) : std::nullopt);
        access().setClaudeEnabled(c.assistant);
        ConflictsView view(environment());
        view.resize(760, 520);
        testing::showAndSettle(&view);
        EXPECT_EQ(view.title()->text(), QStringLiteral("Conflictos (%1)").arg(c.conflicts.size()))
            << c.name;
        EXPECT_TRUE(visibleChild(&view, c.block)) << c.name;
        EXPECT_EQ(shown(&view, view.completeButton()), c.bottomBar) << c.name;
        EXPECT_EQ(shown(&view, view.abortButton()), c.bottomBar) << c.name;
        if (c.bottomBar) {
            EXPECT_EQ(view.completeButton()->isEnabled(), c.completeEnabled) << c.name;
        }
        const bool withList = !c.conflicts.isEmpty();
        // One "Resolver" button per conflict, so zero conflicts must leave no button behind.
        EXPECT_EQ(view.resolveButtons().size(), c.conflicts.size()) << c.name;
        EXPECT_EQ(shown(&view, view.askClaudeButton()), withList && c.assistant) << c.name;
        EXPECT_EQ(shown(&view, view.resolveEditedButton()), withList && c.assistant) << c.name;
        // One divider between rows, none after the last.
        EXPECT_EQ(view.findChildren<QFrame*>("rowDivider").size(),
                  std::max<qsizetype>(0, c.conflicts.size() - 1))
            << c.name;
        if (QString(c.block) == "noConflicts") {
            auto* empty = qobject_cast<EmptyState*>(visibleChild(&view, "noConflicts"));
            ASSERT_TRUE(empty);
            EXPECT_EQ(empty->titleLabel()->text(), "No hay conflictos");
            EXPECT_EQ(empty->descriptionLabel()->text(),
                      "Cuando una fusión o un pull choquen con tus cambios, aparecerán aquí.");
        }
        // A missing notice gives an empty string, so the comparison fails with a readable message
        // instead of the test crashing on a null pointer.
        const auto noticeText = [&](const char* name) {
            QWidget* notice = visibleChild(&view, name);
            return notice ? notice->findChild<QLabel*>("noticeText")->text() : QString();
        };
        if (QString(c.block) == "allResolved") {
            EXPECT_EQ(noticeText("allResolved"),
                      "Todos los conflictos están resueltos. Completa la fusión para guardarla.");
        }
        if (withList) {
            EXPECT_EQ(noticeText("conflictsWarning"),
                      "Existen conflictos que deben resolverse antes de continuar.");
        }
        if (QString(c.name) == "conflicts while merging") {
            // A path with folders: the file name, then the whole path.
            QPushButton* first = view.resolveButtons().first();
            EXPECT_EQ(first->accessibleName(), "Resolver b.txt");
            EXPECT_EQ(first->parentWidget()->findChild<QLabel*>("fileName")->text(), "b.txt");
            EXPECT_EQ(first->parentWidget()->findChild<QLabel*>("filePath")->text(),
                      "Conflicto de fusión · src/app/b.txt");
            EXPECT_EQ(view.askClaudeButton()->objectName(), "askClaudeConflicts");
            EXPECT_EQ(view.resolveEditedButton()->objectName(), "resolveEdited");
            // While an action runs: the assistant buttons and the completion wait, "Resolver"
            // and "Cancelar fusión…" do not.
            access().setWorking(true);
            EXPECT_FALSE(view.askClaudeButton()->isEnabled());
            EXPECT_FALSE(view.resolveEditedButton()->isEnabled());
            EXPECT_TRUE(first->isEnabled());
            EXPECT_TRUE(view.abortButton()->isEnabled());
            access().setWorking(false);
            EXPECT_TRUE(view.askClaudeButton()->isEnabled());
            testing::saveScreenshot(&view, "conflicts-screen");
        }
        if (QString(c.block) == "allResolved") {
            // With every conflict resolved, a running action is the one thing left that can hold
            // the completion back.
            access().setWorking(true);
            EXPECT_FALSE(view.completeButton()->isEnabled());
            access().setWorking(false);
            testing::saveScreenshot(&view, "conflicts-screen-all-resolved");
        }
    }
}

// Two barriers are tested apart: the dialog disables its button while the assistant works, and the
// model refuses the abort even if a press arrives anyway.
TEST_F(ConflictsScreen, TheAbortQuestionFollowsTheAssistantAndAStrayPressSendsNothing) {
    conflicted({{"a.txt", "base\n", "mio\n", "suyo\n"}});
    access().setClaudeEnabled(true);
    ConflictsView view(environment());
    testing::showAndSettle(&view);
    view.abortButton()->click();
    QMessageBox* dialog = view.abortDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->text(), "¿Cancelar la fusión?");
    EXPECT_EQ(dialog->informativeText(),
              "El repositorio volverá al estado anterior a la fusión. Se perderán las resoluciones "
              "que hayas hecho en esta fusión.");
    auto* confirm = dialog->findChild<QPushButton*>("confirmAbort");
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->text(), "Cancelar fusión");
    EXPECT_TRUE(confirm->isEnabled());
    // The last argument marks the chat as working in this repository. The dialog is already open
    // at this point, so its button has to react to the change.
    model().claude().insertForTesting("chat-1", model().repo()->id, true);
    EXPECT_FALSE(confirm->isEnabled()) << "the assistant started working";
    EXPECT_FALSE(view.askClaudeButton()->isEnabled());
    // A press that still gets through.
    confirm->setEnabled(true);
    // Enabling the button by hand skips the dialog's barrier, so the refusal that follows comes
    // from behind it.
    confirm->click();
    ASSERT_TRUE(model().error());
    EXPECT_EQ(model().error()->kind, "REPO_BUSY");
    EXPECT_EQ(model().error()->message,
              "Claude está trabajando en este repositorio. Detén el chat o espera a que termine.");
    EXPECT_FALSE(view.abortDialog()) << "the dialog closed";
    // Proving that nothing was sent needs some time to pass, since a request could still leave
    // after the click returns.
    testing::settle(std::chrono::milliseconds(50));
    EXPECT_TRUE(sent("conflict.abort").isEmpty());
    EXPECT_EQ(unmerged(), "a.txt");

    // Without the assistant the abort goes through.
    model().claude().insertForTesting("chat-1", model().repo()->id, false);
    model().setError(std::nullopt);
    view.abortButton()->click();
    view.abortDialog()->findChild<QPushButton*>("confirmAbort")->click();
    // Seeing the request is not enough, as the abort is still running then; the model must also
    // have stopped working before its error is read.
    ASSERT_TRUE(waitUntil([&] { return !sent("conflict.abort").isEmpty() && !model().working(); }));
    EXPECT_FALSE(model().error());
    EXPECT_TRUE(waitUntil([&] { return visibleChild(&view, "noConflicts") != nullptr; }));
}

// Three files conflict and one is fixed on disk, so the action must succeed in part: c.txt leaves
// the list while a.txt and b.txt stay and are counted in the message.
TEST_F(ConflictsScreen, MarkingEditedFilesCountsThoseWithMarkersLeft) {
    conflicted({{"a.txt", "base\n", "mio\n", "suyo\n"},
                {"b.txt", "base\n", "mio\n", "suyo\n"},
                {"c.txt", "base\n", "mio\n", "suyo\n"}});
    access().setClaudeEnabled(true);
    // Overwriting the file removes its markers but leaves it unmerged in git, which is the state
    // of a file fixed in another editor.
    sandbox_.writeFile(root_ + "/c.txt", "arreglado a mano\n");
    ConflictsView view(environment());
    testing::showAndSettle(&view);
    view.resolveEditedButton()->click();
    ASSERT_TRUE(waitUntil([&] { return model().error().has_value() && !model().working(); }));
    EXPECT_EQ(model().error()->message,
              "2 archivo(s) aún tienen marcadores de conflicto. Ábrelos con «Resolver».");
    EXPECT_EQ(model().conflicts(), QStringList({"a.txt", "b.txt"}));
    EXPECT_EQ(view.title()->text(), "Conflictos (2)");
    EXPECT_EQ(view.resolveButtons().size(), 2);

    // Handing the files to the assistant: the engine's refusal (no assistant program here)
    // reaches the alert and the screen stays.
    model().setError(std::nullopt);
    // The error was cleared just before, so the wait below cannot be satisfied by the message of
    // the previous action.
    view.askClaudeButton()->click();
    ASSERT_TRUE(waitUntil([&] { return model().error().has_value() && !model().working(); }));
    ASSERT_EQ(sent("claude.resolveConflicts").size(), 1);
    EXPECT_EQ(sent("claude.resolveConflicts").first().params().value("repositoryId", ""),
              model().repo()->id.toStdString());
    EXPECT_EQ(model().screen(), Screen::Conflicts);
    // A refused request must not leave a chat behind or move the user to another screen.
    EXPECT_FALSE(model().codeChatId());
}

TEST_F(ConflictsScreen, AMergeConflictIsResolvedAndCompletedEndToEnd) {
    startModel();
    root_ = sandbox_.makeConflictingRepository("repo");
    open(root_);
    runTask(model().refresh());
    ConflictsView view(environment());
    view.resize(760, 520);
    testing::showAndSettle(&view);
    // The view is open before the merge, so what follows reaches it through model changes.
    EXPECT_TRUE(visibleChild(&view, "noConflicts"));

    mergeFeat();
    EXPECT_EQ(model().screen(), Screen::Conflicts);
    EXPECT_TRUE(model().announcer().texts().contains("Hay 1 archivo(s) en conflicto"));
    EXPECT_EQ(view.title()->text(), "Conflictos (1)");
    ASSERT_EQ(view.resolveButtons().size(), 1);
    EXPECT_FALSE(view.completeButton()->isEnabled());

    view.resolveButtons().first()->click();
    ConflictResolverSheet* sheet = view.resolver();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->path(), "saludo.txt");
    ASSERT_TRUE(waitUntil([&] { return sheet->body() == ConflictResolverSheet::Body::text; }));
    // No side is picked yet, so the result still has markers and the warning shows. Picking ours
    // rebuilds the text without them and the warning goes at once, with no wait.
    EXPECT_TRUE(sheet->markerWarning()->isVisibleTo(sheet));
    testing::saveScreenshot(sheet, "conflict-resolver");
    sheet->conflictPickers().first()->setSelection(int(ConflictResolverSheet::Choice::ours));
    EXPECT_FALSE(sheet->markerWarning()->isVisibleTo(sheet));
    sheet->resolveButton()->click();
    sheet->confirmDialog()->findChild<QPushButton*>("confirmSave")->click();
    // The resolver goes away once the save succeeds, so sheet must not be used after this line.
    ASSERT_TRUE(waitUntil([&] { return !view.resolver(); }));
    EXPECT_EQ(unmerged(), "");
    // Ours is the side of main, the branch that receives the merge.
    EXPECT_EQ(onDisk("saludo.txt"), "hola\ntierra\n");
    // Resolving the last conflict does not finish the merge. It shows the notice and enables the
    // completion, which is a separate step.
    EXPECT_TRUE(visibleChild(&view, "allResolved"));
    ASSERT_TRUE(view.completeButton()->isEnabled());

    view.completeButton()->click();
    ASSERT_TRUE(waitUntil([&] { return visibleChild(&view, "noConflicts") != nullptr; }));
    // The output is one line with the commit followed by its parents, so three parts mean two
    // parents; an ordinary commit would give two parts.
    EXPECT_EQ(sandbox_.git(root_, {"rev-list", "--parents", "-n", "1", "HEAD"}).split(' ').size(),
              3)
        << "a merge commit with two parents";
    EXPECT_FALSE(shown(&view, view.completeButton()));
    EXPECT_FALSE(model().error());
}

}  // namespace
}  // namespace lumvane::app
