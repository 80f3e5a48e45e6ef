// The conflict resolver over real merges: its states, the picks and the save with every line
// ending kept, a refused save, the question before typed text is replaced, files that can only
// be taken whole, and the AI's explanation through the fake chat service.
#include "ConflictFixture.h"
#include "Lumvane/Agent/AccountAiRequests.h"
#include "Lumvane/UI/Look/FocusRing.h"
#include "Lumvane/UI/Look/MenuPicker.h"
#include "Lumvane/UI/Look/SegmentedPicker.h"
#include "testing/fake_service.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>

#include <functional>

namespace lumvane::app {
namespace {

using testing::runTask;
using testing::waitUntil;
using Body = ConflictResolverSheet::Body;
using Tab = ConflictResolverSheet::Tab;
using Choice = ConflictResolverSheet::Choice;

// Picks through the chip's menu picker, as the menu does.
void pick(ConflictResolverSheet& sheet, int number, std::optional<Choice> choice) {
    // Conflicts are numbered from 1, as in the chip titles, while the picker list starts at 0, so
    // `number` must lie between 1 and the count of pickers. No choice becomes -1, the selection
    // behind "Elegir…".
    sheet.conflictPickers().at(number - 1)->setSelection(choice ? int(*choice) : -1);
}

// Replaces the editor's line `line` (0-based) as typing over it would.
void typeOverLine(QPlainTextEdit* editor, int line, const QString& text) {
    // The line must exist in the document as it stands at the call. Picks add or remove marker
    // lines, so a line number worked out before a pick may point elsewhere after it.
    QTextCursor cursor(editor->document()->findBlockByNumber(line));
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    cursor.insertText(text);
}

// A null widget counts as not visible, so the result of `findChild` can be passed in directly.
// `isVisibleTo` asks about the widget relative to the sheet, so the answer doesn't depend on the
// sheet itself being on screen.
bool visibleIn(QWidget* sheet, QWidget* widget) {
    return widget && widget->isVisibleTo(sheet);
}

class Resolver : public ConflictTest {};

TEST_F(Resolver, StatesFollowTheLoadedFile) {
    // One file for each shape of conflict: changed on both sides, deleted on main, deleted on
    // feat, created on both, and binary. The binary contents need an explicit length because a
    // plain C string would end at the leading zero byte: 2 bytes plus "base" makes 6, plus "mio"
    // 5. Their literals are split after \x01 because the "ba" of "base" would otherwise be read as
    // more hex digits.
    conflicted({
        {"texto.txt", "uno\n", "mío\n", "suyo\n"},
        {"borrado-local.txt", "uno\n", std::nullopt, "suyo\n"},
        {"borrado-entrante.txt", "uno\n", "mío\n", std::nullopt},
        {"nuevo.txt", std::nullopt, "mío\n", "suyo\n"},
        {"imagen.bin",
         QByteArray("\x00\x01"
                    "base",
                    6),
         QByteArray("\x00\x01"
                    "mio",
                    5),
         QByteArray("\x00\x01"
                    "suyo",
                    6)},
    });
    // LEEME.txt is the same on both branches and adds no conflict. The count of five is checked
    // again at the end, to show that nothing here resolved a file.
    ASSERT_EQ(model().conflicts().size(), 5);

    // Loading: a spinner; the whole-side buttons act, the save waits.
    sandbox_.hold("conflict.versions");
    {
        // Built by hand because `loadedResolver` waits for the body to leave `loading`, which
        // can't happen while the versions are held. The inner scope destroys this sheet before the
        // requests are released.
        ConflictResolverSheet sheet(environment(), "texto.txt");
        testing::showAndSettle(&sheet);
        EXPECT_EQ(sheet.body(), Body::loading);
        EXPECT_TRUE(visibleIn(&sheet, sheet.findChild<QWidget*>("loadingSpinner")));
        EXPECT_FALSE(sheet.resolveButton()->isEnabled());
        EXPECT_TRUE(sheet.oursButton()->isEnabled());
        EXPECT_TRUE(sheet.theirsButton()->isEnabled());
        EXPECT_FALSE(sheet.explainButton()->isVisibleTo(&sheet));
        EXPECT_EQ(sheet.size(), QSize(820, 620));
        EXPECT_EQ(sheet.windowModality(), Qt::WindowModal);
    }
    // The resolvers below wait for their versions to arrive, so the hold has to end before the
    // first of them is made.
    sandbox_.release();

    // An absent side or base is shown as a sentence in its pane, so it can't be mistaken for an
    // empty file. The note is compared for binary rows alone and the panes for text rows alone,
    // which is why the other columns are left empty.
    const struct {
        const char* path;
        Body body;
        const char* note;
        const char* ours;
        const char* theirs;
        const char* base;
    } cases[] = {
        {"texto.txt", Body::text, "", "mío\n", "suyo\n", "uno\n"},
        {"borrado-local.txt", Body::text, "", "(el archivo no existe en tu versión)", "suyo\n",
         "uno\n"},
        {"borrado-entrante.txt", Body::text, "", "mío\n",
         "(el archivo no existe en la versión entrante)", "uno\n"},
        {"nuevo.txt", Body::text, "", "mío\n", "suyo\n",
         "(no hay versión común: el archivo se creó en ambas ramas)"},
        {"imagen.bin", Body::binary, "Es un archivo binario: elige qué versión conservar.", "", "",
         ""},
    };
    for (const auto& c : cases) {
        auto sheet = loadedResolver(c.path);
        EXPECT_EQ(sheet->body(), c.body) << c.path;
        // With a binary file there is no result to edit, so the editor, the tabs and the save are
        // all out of reach and a whole side is what can be taken. The pane checks below don't
        // apply, hence the `continue`.
        if (c.body == Body::binary) {
            EXPECT_EQ(sheet->note()->text(), QString::fromUtf8(c.note));
            EXPECT_TRUE(sheet->note()->isVisibleTo(sheet.get()));
            EXPECT_FALSE(visibleIn(sheet.get(), sheet->editor()));
            EXPECT_FALSE(visibleIn(sheet.get(), sheet->tabPicker()));
            EXPECT_FALSE(sheet->resolveButton()->isEnabled());
            continue;
        }
        EXPECT_TRUE(visibleIn(sheet.get(), sheet->tabPicker())) << c.path;
        EXPECT_EQ(sheet->paneText(Tab::ours), QString::fromUtf8(c.ours)) << c.path;
        EXPECT_EQ(sheet->paneText(Tab::theirs), QString::fromUtf8(c.theirs)) << c.path;
        EXPECT_EQ(sheet->paneText(Tab::base), QString::fromUtf8(c.base)) << c.path;
    }

    // The text form: the strip, the "Ver" picker and its four panes, the marker warning.
    auto sheet = loadedResolver("texto.txt");
    // The file is a single line changed on both sides, which gives one conflict and so one chip.
    // The check also guards the call to `first()` below.
    ASSERT_EQ(sheet->conflictPickers().size(), 1);
    MenuPicker* chip = sheet->conflictPickers().first();
    EXPECT_EQ(chip->title(), "Conflicto 1");
    EXPECT_EQ(chip->currentText(), "Elegir…");
    QStringList chipOptions;
    for (const PickerOption& option : chip->options()) chipOptions << option.label;
    // The comparison includes the order, so a reordered menu fails just as a renamed option does.
    EXPECT_EQ(chipOptions, QStringList({"Elegir…", "Mía", "Entrante", "Ambas"}));
    QStringList tabs;
    for (SegmentButton* segment : sheet->tabPicker()->segments()) tabs << segment->option().label;
    EXPECT_EQ(tabs,
              QStringList({"Resultado", "Mi versión (local)", "Versión entrante", "Versión base"}));
    EXPECT_EQ(sheet->tabPicker()->title(), "Ver");
    EXPECT_EQ(ConflictResolverSheet::tabFromLabel("Versión base"), Tab::base);
    // Labels are matched with their case, and an unknown one gives no tab instead of falling back
    // to a default.
    EXPECT_EQ(ConflictResolverSheet::tabFromLabel("versión base"), std::nullopt);
    EXPECT_TRUE(sheet->markerWarning()->isVisibleTo(sheet.get()));
    // The warning and the disabled save go together: both hold while a conflict is still undecided
    // in the result. The pick below settles the one conflict, and the warning goes.
    EXPECT_FALSE(sheet->resolveButton()->isEnabled());
    EXPECT_FALSE(sheet->explainButton()->isVisibleTo(sheet.get())) << "AI not configured";
    EXPECT_EQ(sheet->editor()->accessibleName(), "Resultado");
    testing::saveScreenshot(sheet.get(), "conflict-resolver-loaded");
    pick(*sheet, 1, Choice::theirs);
    EXPECT_FALSE(sheet->markerWarning()->isVisibleTo(sheet.get()));
    sheet->tabPicker()->setSelection(int(Tab::ours));
    EXPECT_FALSE(sheet->markerWarning()->isVisibleTo(sheet.get()));
    // Lets the change of pane be laid out and painted before the screenshot is taken.
    QApplication::processEvents();
    testing::saveScreenshot(sheet.get(), "conflict-resolver-local-version");
    // Back to the result, because the editor has to be showing when it receives Escape further
    // down.
    sheet->tabPicker()->setSelection(int(Tab::result));

    // While a chat of the repository runs, nothing that writes the file acts, but the row's
    // "Marcar como resuelto" still opens the confirmation.
    access().setClaudeEnabled(true);
    // The last argument says whether the chat is running. The same id is passed again below with
    // false, which ends the run while the confirmation is open.
    model().claude().insertForTesting("chat-1", model().repo()->id, true);
    EXPECT_FALSE(sheet->oursButton()->isEnabled());
    EXPECT_FALSE(sheet->theirsButton()->isEnabled());
    ASSERT_TRUE(sheet->resolveButton()->isEnabled());
    sheet->resolveButton()->click();
    ASSERT_TRUE(sheet->confirmDialog());
    EXPECT_EQ(sheet->confirmDialog()->text(), "¿Guardar esta resolución?");
    EXPECT_EQ(sheet->confirmDialog()->informativeText(),
              "El archivo se guardará con el contenido del resultado y se marcará como resuelto.");
    auto* save = sheet->confirmDialog()->findChild<QPushButton*>("confirmSave");
    ASSERT_TRUE(save);
    EXPECT_EQ(save->text(), "Marcar como resuelto");
    // The block sits on the button that writes, not on the one that opens the question, so the
    // user can read the confirmation while the chat runs.
    EXPECT_FALSE(save->isEnabled());
    model().claude().insertForTesting("chat-1", model().repo()->id, false);
    EXPECT_TRUE(save->isEnabled()) << "it follows the chat";
    // Turning down the confirmation leaves the resolver open with its picked result, which the
    // closing question below depends on.
    sheet->confirmDialog()->reject();

    // Escape closes without a request, once the picked result may go.
    const auto resolves = sent("conflict.resolve").size();
    QTest::keyClick(sheet->editor(), Qt::Key_Escape);
    // The pick of the incoming side made earlier still counts as prepared work, so Escape asks
    // instead of closing.
    ASSERT_TRUE(sheet->closeDialog());
    sheet->closeDialog()->findChild<QPushButton*>("closeWithoutSaving")->click();
    EXPECT_FALSE(sheet->isVisible());
    // A request that isn't sent can't be waited for, so the test allows a short time in which a
    // late one would show up before it compares the counts.
    testing::settle(std::chrono::milliseconds(50));
    EXPECT_EQ(sent("conflict.resolve").size(), resolves);
    EXPECT_EQ(model().conflicts().size(), 5);
}

TEST_F(Resolver, OpensWithNoMenuShown) {
    // One file with a single changed line and one whose first and last lines both change, so the
    // sheet is opened over more than one layout of conflicts.
    conflicted({{"a.txt", "uno\n", "mío\n", "suyo\n"},
                {"b.txt", "x\ny\nz\n", "x1\ny\nz1\n", "x2\ny\nz2\n"}});
    for (const char* path : {"a.txt", "b.txt"}) {
        auto sheet = loadedResolver(path);
        ASSERT_EQ(sheet->body(), Body::text) << path;
        ASSERT_FALSE(sheet->conflictPickers().isEmpty()) << path;
        // A menu opened by a queued event would appear after the sheet has loaded, so the event
        // loop runs a little before the checks.
        testing::settle(std::chrono::milliseconds(30));
        // This catches the popup that holds the input. The loop below also looks for menus that
        // are visible as windows of their own without being the active popup.
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << path;
        for (QWidget* window : QApplication::topLevelWidgets())
            EXPECT_FALSE(qobject_cast<QMenu*>(window) && window->isVisible())
                << path << ": " << window->metaObject()->className();
        for (MenuPicker* picker : sheet->conflictPickers())
            EXPECT_TRUE(picker->isVisibleTo(sheet.get())) << path;
    }
}

// A result the user has prepared (a pick, a typed line) is never thrown away by one key: Escape,
// «Cancelar» and closing the window ask first, «Seguir editando» being the default; with nothing
// prepared they close at once.
TEST_F(Resolver, ClosingAPreparedResultAsksFirst) {
    // The first line is common to both sides and the second is in conflict, so the test can type
    // outside the conflict or pick inside it.
    conflicted({{"a.txt", "x\nbase\n", "x\nmio\n", "x\nsuyo\n"}});
    // Each way of closing is tried against each kind of work, six combinations, and once against
    // an untouched sheet. Every try loads its own resolver, so no state carries over.
    const struct {
        const char* way;
        std::function<void(ConflictResolverSheet&)> close;
    } ways[] = {
        {"Escape",
         [](ConflictResolverSheet& sheet) { QTest::keyClick(sheet.editor(), Qt::Key_Escape); }},
        {"«Cancelar»", [](ConflictResolverSheet& sheet) { sheet.cancelButton()->click(); }},
        {"the window's close", [](ConflictResolverSheet& sheet) { sheet.close(); }},
    };
    const struct {
        const char* work;
        std::function<void(ConflictResolverSheet&)> prepare;
    } works[] = {
        {"typed",
         [](ConflictResolverSheet& sheet) {
             typeOverLine(sheet.editor(), 0, "una fusión hecha a mano");
         }},
        {"picked", [](ConflictResolverSheet& sheet) { pick(sheet, 1, Choice::theirs); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        {
            auto untouched = loadedResolver("a.txt");
            way.close(*untouched);
            EXPECT_FALSE(untouched->closeDialog());
            EXPECT_FALSE(untouched->isVisible()) << "nothing prepared: closed at once";
        }
        for (const auto& work : works) {
            SCOPED_TRACE(work.work);
            auto sheet = loadedResolver("a.txt");
            work.prepare(*sheet);
            // The text and the chip are recorded before the attempt to close, so that what remains
            // after the question is dismissed can be compared with them.
            const QString prepared = sheet->text();
            const QString chip = sheet->conflictPickers().first()->currentText();

            way.close(*sheet);
            QMessageBox* ask = sheet->closeDialog();
            ASSERT_TRUE(ask);
            // The question may exist before it is on screen, and the Escape below is sent to it,
            // so the test waits until it shows.
            ASSERT_TRUE(waitUntil([&] { return ask->isVisible(); }));
            EXPECT_TRUE(sheet->isVisible());
            EXPECT_EQ(ask->text(), "¿Cerrar sin guardar la resolución?");
            EXPECT_EQ(ask->informativeText(),
                      "Se perderán las opciones elegidas y lo que has escrito en «Resultado».");
            auto* keep = ask->findChild<QPushButton*>("keepEditing");
            auto* drop = ask->findChild<QPushButton*>("closeWithoutSaving");
            ASSERT_TRUE(keep && drop);
            EXPECT_EQ(keep->text(), "Seguir editando");
            EXPECT_EQ(drop->text(), "Cerrar sin guardar");
            EXPECT_EQ(ask->defaultButton(), keep);
            if (QString(way.way) == "Escape" && QString(work.work) == "typed")
                testing::saveScreenshot(ask, "conflict-resolver-close-question");

            // A second Escape keeps the work as it was.
            QTest::keyClick(ask, Qt::Key_Escape);
            // The old question must be gone before the sheet is closed again. Otherwise the next
            // check could find this one and pass without a new question having been asked.
            ASSERT_TRUE(waitUntil([&] { return !sheet->closeDialog(); }));
            EXPECT_TRUE(sheet->isVisible());
            EXPECT_EQ(sheet->text(), prepared);
            EXPECT_EQ(sheet->paneText(Tab::result), prepared);
            EXPECT_EQ(sheet->conflictPickers().first()->currentText(), chip);

            // Only «Cerrar sin guardar» lets it go.
            way.close(*sheet);
            ASSERT_TRUE(sheet->closeDialog());
            sheet->closeDialog()->findChild<QPushButton*>("closeWithoutSaving")->click();
            EXPECT_FALSE(sheet->isVisible());
            // Dropping the work ends the dialog as rejected, while a completed save ends it as
            // accepted, so a caller can tell the two apart.
            EXPECT_EQ(sheet->result(), QDialog::Rejected);
        }
    }
    testing::settle(std::chrono::milliseconds(50));
    EXPECT_TRUE(sent("conflict.resolve").isEmpty());
    // The file is still in conflict after all the closes above, which is also what lets each round
    // load the same path again.
    EXPECT_EQ(model().conflicts(), QStringList{"a.txt"});
}

// Tab writes a tab in «Resultado», as a file may need; Ctrl+Tab and Ctrl+Shift+Tab leave it for
// the next and the previous control, as in other editors, and the help line under it says so.
TEST_F(Resolver, CtrlTabLeavesTheResultWhereTabWritesATab) {
    conflicted({{"a.txt", "x\nbase\n", "x\nmio\n", "x\nsuyo\n"}});
    auto sheet = loadedResolver("a.txt");
    QApplication::setActiveWindow(sheet.get());
    // A widget has the keyboard focus only while its window is active, so every focus check below
    // depends on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
    QPlainTextEdit* editor = sheet->editor();
    // Each shortcut tried below moves the focus away, so the editor has to get it back, and be
    // seen to have it, before the next one.
    const auto focusEditor = [&] {
        editor->setFocus();
        return waitUntil([&] { return editor->hasFocus(); });
    };

    ASSERT_TRUE(focusEditor());
    // With the caret at the start, the tab becomes the first character, so "x\n" must turn into
    // "\tx\n".
    editor->moveCursor(QTextCursor::Start);
    QTest::keyClick(editor, Qt::Key_Tab);
    EXPECT_TRUE(editor->hasFocus());
    EXPECT_TRUE(sheet->text().startsWith("\tx\n")) << sheet->text().toStdString();
    const QString typed = sheet->text();

    // Where Shift+Tab goes: the control above the editor.
    QTest::keyClick(editor, Qt::Key_Backtab, Qt::ShiftModifier);
    // The place Shift+Tab reaches is recorded and used as the expected target for both forms of
    // Ctrl+Shift+Tab. It is a widget inside the picker, not the picker itself, hence the ancestor
    // check.
    QWidget* above = QApplication::focusWidget();
    ASSERT_NE(above, editor);
    EXPECT_TRUE(sheet->tabPicker()->isAncestorOf(above)) << "«Ver», right above it";

    const struct {
        const char* keys;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QWidget* reached;
    } leaves[] = {
        {"Ctrl+Tab", Qt::Key_Tab, Qt::ControlModifier, sheet->oursButton()},
        {"Ctrl+Shift+Tab", Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier, above},
        {"Ctrl+Shift+Tab as X11 sends it", Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier,
         above},
    };
    for (const auto& leave : leaves) {
        SCOPED_TRACE(leave.keys);
        ASSERT_TRUE(focusEditor());
        QTest::keyClick(editor, leave.key, leave.modifiers);
        EXPECT_EQ(QApplication::focusWidget(), leave.reached)
            << QApplication::focusWidget()->metaObject()->className() << " "
            << QApplication::focusWidget()->objectName().toStdString();
        // The comparison is with the text after the first Tab, so a second tab written by a
        // shortcut would show.
        EXPECT_EQ(sheet->text(), typed) << "no tab written";
    }

    QLabel* help = sheet->editorHelp();
    ASSERT_NE(help, nullptr);
    const QString said =
        "Tab escribe una tabulación. Ctrl+Tab pasa al control siguiente y Ctrl+Mayús+Tab, al "
        "anterior.";
    EXPECT_EQ(help->text(), said);
    EXPECT_TRUE(help->isVisibleTo(sheet.get()));
    // The same sentence is the editor's accessible description, so a screen reader can give the
    // way out without the label being found.
    EXPECT_EQ(editor->accessibleDescription(), said);
    sheet->tabPicker()->setSelection(int(Tab::theirs));
    EXPECT_FALSE(help->isVisibleTo(sheet.get())) << "only with the editor";
    sheet->tabPicker()->setSelection(int(Tab::result));
    EXPECT_TRUE(help->isVisibleTo(sheet.get()));
}

// Choosing from a chip's menu with the mouse leaves the focus ring off the chip row: the strip
// that holds the chips never takes the focus itself.
TEST_F(Resolver, UsingTheChooserLeavesNoRingUnderTheChips) {
    conflicted({{"a.txt", "x\nbase\n", "x\nmio\n", "x\nsuyo\n"}});
    auto sheet = loadedResolver("a.txt");
    // Set up before the editor takes the focus, so it is in place for all the focus moves that
    // follow.
    auto* rings = new FocusRingTracker(sheet.get());
    auto* strip = sheet->findChild<QScrollArea*>("conflictChoices");
    ASSERT_NE(strip, nullptr);
    ASSERT_EQ(sheet->conflictPickers().size(), 1);
    MenuPicker* picker = sheet->conflictPickers().first();
    sheet->editor()->setFocus();
    ASSERT_TRUE(waitUntil([&] { return sheet->editor()->hasFocus(); }));

    // Queued before the click because a menu that runs its own event loop keeps `mouseClick` from
    // returning until it closes. The timer then fires inside that loop, highlights the option by
    // its label and accepts it with Return.
    QTimer::singleShot(0, sheet.get(), [] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (QAction* action : menu->actions())
            if (action->text() == "Mía") menu->setActiveAction(action);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    QTest::mouseClick(picker, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return picker->currentText() == "Mía"; }));
    // The focus moves back once the popup has closed, so the checks wait a moment for it to
    // settle.
    testing::settle(std::chrono::milliseconds(30));
    EXPECT_NE(QApplication::focusWidget(), strip);
    EXPECT_NE(rings->ringed(), strip);
    // A click on the chip itself, beside its picker, neither.
    QWidget* chip = picker->parentWidget();
    // The point lies 2 pixels from the left edge, on the chip and not on the picker. Qt looks
    // upwards from a clicked widget for one that accepts focus by click, so a strip that accepted
    // it would receive it here.
    QTest::mouseClick(chip, Qt::LeftButton, {}, QPoint(2, chip->height() / 2));
    EXPECT_NE(QApplication::focusWidget(), strip);
    EXPECT_NE(rings->ringed(), strip);
}

TEST_F(Resolver, PicksAndHandEditsKeepEveryLineEnding) {
    // Two conflicts in a CRLF file without a final line ending, and a two-line LF file.
    conflicted({
        {"crlf.txt", "a\r\nuno\r\nb\r\nc\r\nd\r\ne\r\nf\r\ndos\r\nz",
         "a\r\nUNO\r\nb\r\nc\r\nd\r\ne\r\nf\r\nDOS\r\nz",
         "a\r\none\r\nb\r\nc\r\nd\r\ne\r\nf\r\ntwo\r\nz"},
        {"lf.txt", "x\nbase\n", "x\nmio\n", "x\nsuyo\n"},
    });
    {
        auto sheet = loadedResolver("crlf.txt");
        // The five unchanged lines from b to f lie between the two changes, and the picks below
        // rely on the changes being offered as two separate conflicts.
        ASSERT_EQ(sheet->conflictPickers().size(), 2);
        EXPECT_TRUE(sheet->markerWarning()->isVisibleTo(sheet.get()));
        pick(*sheet, 1, Choice::ours);
        EXPECT_TRUE(sheet->markerWarning()->isVisibleTo(sheet.get())) << "one left undecided";
        EXPECT_FALSE(sheet->resolveButton()->isEnabled());
        // "Ambas" puts the local lines first and the incoming ones after them, here DOS and then
        // two.
        pick(*sheet, 2, Choice::both);
        EXPECT_FALSE(sheet->markerWarning()->isVisibleTo(sheet.get()));
        sheet->resolveButton()->click();
        ASSERT_TRUE(sheet->confirmDialog());
        sheet->confirmDialog()->findChild<QPushButton*>("confirmSave")->click();
        ASSERT_TRUE(waitUntil([&] { return !sheet->isVisible(); }));
        EXPECT_EQ(sheet->result(), QDialog::Accepted);
    }
    // Conflict 1 keeps UNO, conflict 2 gives DOS and two, and the final z still has no line
    // ending. The raw bytes are compared because a lost \r wouldn't be visible in the editor.
    EXPECT_EQ(onDisk("crlf.txt"),
              QByteArray("a\r\nUNO\r\nb\r\nc\r\nd\r\ne\r\nf\r\nDOS\r\ntwo\r\nz"));
    EXPECT_EQ(model().conflicts(), QStringList({"lf.txt"}));

    // A hand edit of one line in a CRLF file changes only that line.
    sandbox_.git(root_, {"merge", "--abort"});
    // The merge was aborted with git directly, so the model has to read the repository again
    // before it can start a new one. Both files are then in conflict once more, including the one
    // already saved.
    runTask(model().refresh());
    mergeFeat();
    ASSERT_EQ(model().conflicts().size(), 2);
    {
        auto sheet = loadedResolver("crlf.txt");
        pick(*sheet, 1, Choice::theirs);
        pick(*sheet, 2, Choice::theirs);
        typeOverLine(sheet->editor(), 2, "B editada");
        // The expected text holds \r\n on every line, the edited one included, although the typed
        // text brought no line ending of its own.
        EXPECT_EQ(sheet->text(), "a\r\none\r\nB editada\r\nc\r\nd\r\ne\r\nf\r\ntwo\r\nz");
        sheet->resolveButton()->click();
        sheet->confirmDialog()->findChild<QPushButton*>("confirmSave")->click();
        ASSERT_TRUE(waitUntil([&] { return !sheet->isVisible(); }));
    }
    EXPECT_EQ(onDisk("crlf.txt"),
              QByteArray("a\r\none\r\nB editada\r\nc\r\nd\r\ne\r\nf\r\ntwo\r\nz"));
    // Read from git's own index, so it confirms the resolution independently of the model's list.
    EXPECT_EQ(unmerged(), "lf.txt");
}

TEST_F(Resolver, ARefusedSaveKeepsTheSheetAndWhatWasTyped) {
    conflicted({{"a.txt", "x\nbase\n", "x\nmio\n", "x\nsuyo\n"}});
    auto sheet = loadedResolver("a.txt");
    pick(*sheet, 1, Choice::ours);
    // After the pick the lines are x and mio, so this replaces the picked line itself. The chip
    // still has to read "Mía" at the end.
    typeOverLine(sheet->editor(), 1, "escrito a mano");
    ASSERT_TRUE(sheet->resolveButton()->isEnabled());
    // Marked resolved from outside meanwhile.
    sandbox_.git(root_, {"add", "a.txt"});
    // The model hasn't been refreshed since the outside change, so the sheet still offers the save
    // and the refusal has to come from the engine.
    sheet->resolveButton()->click();
    sheet->confirmDialog()->findChild<QPushButton*>("confirmSave")->click();
    // The error alone isn't enough: the operation must also have ended, so that the checks see the
    // sheet in its final state.
    ASSERT_TRUE(waitUntil([&] { return model().error().has_value() && !model().working(); }));
    // The engine's answer is found through the id of the last request sent. With no request, or an
    // answer without an error, the message is empty and the next check fails, so two empty
    // messages can't pass as equal.
    const QString engineMessage =
        sent("conflict.resolve").isEmpty()
            ? QString()
            : QString::fromStdString(sandbox_.log()
                                         .answerTo(sent("conflict.resolve").last().id())
                                         .value_or(Json())
                                         .value("/error/message"_json_pointer, ""));
    EXPECT_FALSE(engineMessage.isEmpty());
    EXPECT_EQ(model().error()->message, engineMessage);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->text(), "x\nescrito a mano\n");
    EXPECT_EQ(sheet->conflictPickers().first()->currentText(), "Mía");
}

TEST_F(Resolver, APickAfterTypingAsksBeforeReplacingTheText) {
    conflicted({{"a.txt", "x\nbase\n", "x\nmio\n", "x\nsuyo\n"}});
    auto sheet = loadedResolver("a.txt");
    MenuPicker* chip = sheet->conflictPickers().first();
    pick(*sheet, 1, Choice::ours);
    typeOverLine(sheet->editor(), 0, "tecleado");
    const QString typed = sheet->text();
    ASSERT_EQ(typed, "tecleado\nmio\n");

    // The order matters because both answers use the same sheet. Keeping first leaves the typed
    // text in place, so the second pick asks again; after replacing, nothing typed would be left
    // to ask about.
    const struct {
        const char* button;
        const char* text;
        const char* pick;
    } answers[] = {{"keepButton", "tecleado\nmio\n", "Mía"},
                   {"replaceButton", "x\nsuyo\n", "Entrante"}};
    for (const auto& answer : answers) {
        pick(*sheet, 1, Choice::theirs);
        QMessageBox* ask = sheet->replaceDialog();
        ASSERT_TRUE(ask) << answer.button;
        EXPECT_EQ(ask->text(), "¿Reemplazar el texto editado?");
        EXPECT_EQ(ask->informativeText(),
                  "El resultado se volverá a construir con las opciones elegidas y se perderán los "
                  "cambios que has escrito.");
        EXPECT_EQ(ask->findChild<QPushButton*>("replaceButton")->text(), "Reemplazar");
        EXPECT_EQ(ask->findChild<QPushButton*>("keepButton")->text(), "Cancelar");
        ask->findChild<QPushButton*>(answer.button)->click();
        EXPECT_EQ(sheet->text(), QString::fromUtf8(answer.text)) << answer.button;
        // The picker had already been moved to "Entrante" when the question appeared, so refusing
        // must also put it back to "Mía", or the chip would disagree with the text.
        EXPECT_EQ(chip->currentText(), QString::fromUtf8(answer.pick)) << answer.button;
    }
    // Nothing typed since: "Elegir…" brings the conflict back in marker form at once.
    pick(*sheet, 1, std::nullopt);
    EXPECT_FALSE(sheet->replaceDialog());
    // The rebuilt text starts from the common x, with both sides back between the markers, so the
    // warning returns as well.
    EXPECT_EQ(sheet->text(), "x\n<<<<<<< local\nmio\n=======\nsuyo\n>>>>>>> entrante\n");
    EXPECT_TRUE(sheet->markerWarning()->isVisibleTo(sheet.get()));
}

TEST_F(Resolver, ALatin1FileIsTakenWholeAndKeepsItsBytes) {
    // In UTF-8 the byte f1 opens a sequence of four bytes, and the letter o can't continue it, so
    // this content isn't valid UTF-8. It is kept in a variable to be compared byte for byte with
    // the saved file.
    const QByteArray theirs = "x\nse\xf1or entrante\n";
    conflicted(
        {{"latin1.txt", QByteArray("x\nbase\n"), QByteArray("x\nse\xf1or m\xedo\n"), theirs}});
    auto sheet = loadedResolver("latin1.txt");
    EXPECT_EQ(sheet->body(), Body::binary);
    EXPECT_EQ(sheet->note()->text(),
              "El archivo no es texto UTF-8 válido: elige qué versión conservar.");
    EXPECT_FALSE(visibleIn(sheet.get(), sheet->editor()));
    EXPECT_TRUE(sheet->conflictPickers().isEmpty());
    EXPECT_FALSE(sheet->resolveButton()->isEnabled());
    // AI is switched on here so that the hidden button can be put down to the kind of file and not
    // to missing settings.
    access().setAiConfigured(true);
    EXPECT_FALSE(sheet->explainButton()->isVisibleTo(sheet.get()));
    testing::saveScreenshot(sheet.get(), "conflict-resolver-latin1");
    sheet->theirsButton()->click();
    ASSERT_TRUE(sheet->sideDialog());
    sheet->sideDialog()->findChild<QPushButton*>("confirmSide")->click();
    ASSERT_TRUE(waitUntil([&] { return !sheet->isVisible(); }));
    // The same bytes on disk show that the side was taken as it is, without passing through a text
    // conversion that would have changed f1.
    EXPECT_EQ(onDisk("latin1.txt"), theirs);
    EXPECT_TRUE(model().conflicts().isEmpty());
}

// The resolver opens with the keyboard on «Cancelar»: Enter there closes it and sends nothing.
// A whole side is taken only after a question that names the side it drops, whose Enter keeps
// the file as it is.
TEST_F(Resolver, OpensOnCancelAndAsksBeforeTakingASideWhole) {
    // Two files are resolved, one for each side, and c.txt is left alone, so the last check can
    // show that nothing else was touched.
    conflicted({{"a.txt", "x\nbase\n", "x\nmio\n", "x\nsuyo\n"},
                {"b.txt", "x\nbase\n", "x\nmio\n", "x\nsuyo\n"},
                {"c.txt", "x\nbase\n", "x\nmio\n", "x\nsuyo\n"}});
    const auto resolves = [&] { return sent("conflict.resolve").size(); };
    {
        auto sheet = loadedResolver("a.txt");
        QApplication::setActiveWindow(sheet.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
        EXPECT_EQ(QApplication::focusWidget(), sheet->cancelButton());
        // The key goes to whatever holds the focus, not to a named button, so it acts as a user's
        // Enter would right after the sheet opens.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_FALSE(sheet->isVisible());
    }
    testing::settle(std::chrono::milliseconds(50));
    EXPECT_EQ(resolves(), 0);

    const struct {
        const char* path;
        bool ours;
        bool picked;  // a conflict picked before the question
        const char* question;
        const char* dropped;
        const char* kept;
    } cases[] = {
        {"a.txt", true, false, "¿Usar tu versión en todo el archivo?",
         "Se descartarán todos los cambios de la versión entrante en «a.txt».", "x\nmio\n"},
        {"b.txt", false, true, "¿Usar la versión entrante en todo el archivo?",
         "Se descartarán todos tus cambios (tu versión local) en «b.txt». También se perderá el "
         "resultado que has preparado.",
         "x\nsuyo\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto sheet = loadedResolver(c.path);
        // The pick is what adds the sentence about losing the prepared result to the question. It
        // is also of the opposite side to the one taken below, so a mix-up would show in the saved
        // file.
        if (c.picked) pick(*sheet, 1, Choice::ours);
        QPushButton* side = c.ours ? sheet->oursButton() : sheet->theirsButton();
        // The file as the merge left it, to prove that turning down the question writes nothing.
        const QByteArray before = onDisk(c.path);
        const auto sentBefore = resolves();

        // Asked, and Enter on the question's own focus keeps everything.
        side->click();
        QMessageBox* ask = sheet->sideDialog();
        ASSERT_TRUE(ask);
        ASSERT_TRUE(waitUntil([&] { return ask->isVisible(); }));
        EXPECT_EQ(ask->text(), QString::fromUtf8(c.question));
        EXPECT_EQ(ask->informativeText(), QString::fromUtf8(c.dropped));
        auto* confirm = ask->findChild<QPushButton*>("confirmSide");
        auto* keep = ask->findChild<QPushButton*>("keepButton");
        ASSERT_TRUE(confirm && keep);
        EXPECT_EQ(confirm->text(), side->text());
        EXPECT_EQ(keep->text(), "Cancelar");
        EXPECT_EQ(ask->defaultButton(), keep);
        if (c.picked) testing::saveScreenshot(ask, "conflict-resolver-use-side");
        // The question is a window of its own and has to be active before its default button can
        // hold the focus.
        QApplication::setActiveWindow(ask);
        ASSERT_TRUE(QTest::qWaitForWindowActive(ask));
        EXPECT_EQ(QApplication::focusWidget(), keep);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // The dismissed question must be cleared before the button is clicked again, so that the
        // second check finds a new one.
        ASSERT_TRUE(waitUntil([&] { return !sheet->sideDialog(); }));
        testing::settle(std::chrono::milliseconds(50));
        EXPECT_EQ(resolves(), sentBefore);
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_EQ(onDisk(c.path), before);
        EXPECT_TRUE(unmerged().contains(c.path));

        // Confirmed, the side is taken whole.
        side->click();
        ASSERT_TRUE(sheet->sideDialog());
        sheet->sideDialog()->findChild<QPushButton*>("confirmSide")->click();
        ASSERT_TRUE(waitUntil([&] { return !sheet->isVisible(); }));
        EXPECT_EQ(
            sent("conflict.resolve").last().params().value("/resolution/strategy"_json_pointer, ""),
            c.ours ? "ours" : "theirs");
        // For b.txt the local side had been picked, yet the file ends as "x\nsuyo\n": the whole
        // side replaces the prepared result instead of being combined with it.
        EXPECT_EQ(onDisk(c.path), QByteArray(c.kept));
        EXPECT_FALSE(unmerged().contains(c.path));
    }
    // One request for each confirmed side. Cancelling the first sheet and turning down both
    // questions added none.
    EXPECT_EQ(resolves(), 2);
    EXPECT_EQ(unmerged(), "c.txt");
}

TEST_F(Resolver, TheAIExplanationOpensOverTheResolver) {
    // Declared before the service so that it is destroyed after it, and the directory of the
    // service's log lasts as long as the service does.
    QTemporaryDir chatLog;
    lumvane::testing::FakeService chat("chat_service.py",
                                       {QDir(chatLog.path()).filePath("log").toStdString()});
    conflicted({{"a.txt", "x\nbase\n", "x\nmio\n", "x\nsuyo\n"}});
    // The connection is set up before the resolver loads, and the check on the button comes before
    // the click, so a missing setting fails here and not as a wait that runs out.
    ASSERT_TRUE(configureAi(chat.base_url(), "clave"));
    access().setAiConfigured(true);
    auto sheet = loadedResolver("a.txt");
    ASSERT_TRUE(sheet->explainButton()->isVisibleTo(sheet.get()));
    sheet->explainButton()->click();
    // The answer takes a round trip through the fake service, so the sheet that shows it isn't
    // there right after the click.
    ASSERT_TRUE(waitUntil([&] { return sheet->answerSheet() != nullptr; }));
    EXPECT_EQ(sent("ai.explainConflict").first().params().value("path", ""), "a.txt");
    EXPECT_TRUE(sheet->answerSheet()->isVisible());
    // The parent is the resolver and not the main window, which keeps the explanation above the
    // sheet it belongs to.
    EXPECT_EQ(sheet->answerSheet()->parentWidget(), sheet.get());
    // There is no second wait here, so the answer's text must already be in place when its sheet
    // appears.
    EXPECT_TRUE(
        sheet->answerSheet()->answerView()->label()->text().contains("Respuesta del servicio."));
    testing::saveScreenshot(sheet->answerSheet(), "conflict-resolver-explanation");
}

}  // namespace
}  // namespace lumvane::app
