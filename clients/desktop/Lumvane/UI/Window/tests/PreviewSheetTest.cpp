// The confirmation sheet over previews: what it shows, when it lets the user confirm, and that
// it closes before the confirmed operation runs.
#include "Lumvane/AppModel.h"
#include "Lumvane/UI/Look/ElidedLabel.h"
#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/PlainText.h"
#include "Lumvane/UI/Look/Symbols.h"
#include "Lumvane/UI/Look/TextScale.h"
#include "Lumvane/UI/Window/PreviewSheet.h"
#include "apptesting/EventLoop.h"
#include "apptesting/GuiTest.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

namespace lumvane::app {
namespace {

using Risk = OperationPreview::Risk;

// Builds a preview with two fixed files, where callers vary the risk, the flags, the conflicts and
// the warnings. An absent conflicts value differs from an empty list: std::nullopt (also what a
// bare {} gives) means nothing was predicted and no conflict pill is expected, while an engaged
// empty list expects "conflictPill 0".
OperationPreview previewOf(Risk risk, bool dataLoss, bool canProceed,
                           std::optional<QStringList> conflicts, QStringList warnings) {
    OperationPreview preview;
    preview.operation = "discard";
    preview.title = "Descartar cambios";
    preview.summary = "Se descartarán los cambios de 2 archivo(s).";
    preview.risk = risk;
    preview.dataLoss = dataLoss;
    preview.canProceed = canProceed;
    // The count is held apart from the list: a test that empties files still has 2 here unless it
    // resets the count as well.
    preview.fileCount = 2;
    // The second name reads as rich text to a QLabel left on its automatic format, which would
    // swallow the tags.
    preview.files = {"a.txt", "<b>b</b>.txt"};
    preview.conflicts = std::move(conflicts);
    preview.warnings = std::move(warnings);
    // KeysCloseTheSheetBeforeTheOperationRuns expects this same token to arrive as the action's
    // first argument.
    preview.token = "tok";
    return preview;
}

// Wraps a preview with an action that succeeds at once and touches no repository. If confirmed is
// given, it counts the runs and must outlive the action; if it is null, runs go uncounted.
PendingPreview pendingOf(OperationPreview preview, bool destructive, int* confirmed = nullptr) {
    PendingPreview pending;
    pending.preview = std::move(preview);
    pending.confirmTitle = "Descartar";
    pending.destructive = destructive;
    pending.repositoryId = "r1";
    // The captures of a lambda coroutine live in the closure object and not in the coroutine
    // frame, so the stored action must stay alive while its task runs.
    pending.action = [confirmed](QString, QString) -> QCoro::Task<Outcome> {
        if (confirmed) ++*confirmed;
        co_return completed();
    };
    return pending;
}

// A plain snapshot of what a sheet displays, with the same field names as the case table below, so
// each field is compared on its own and a failure points to one aspect of the sheet.
struct Shown {
    QString risk;
    QColor riskColor;
    QStringList pills;  // object name and count
    QList<QColor> warningColors;
    QStringList warningSymbols;
    bool checkbox;
    bool confirm;
    // Stays false when there is no confirm button, so confirm has to be read too to tell a missing
    // button from a disabled one.
    bool confirmEnabled;
    QStringList sections;
};

// Reads the snapshot from the widget tree by object name and type. The lists follow the tree's
// order, so the order of the expected pills, warnings and sections matters.
Shown shown(PreviewSheet& sheet) {
    Shown s;
    s.risk = sheet.riskIcon()->symbol();
    s.riskColor = sheet.riskIcon()->tint();
    for (TintedFrame* frame : sheet.findChildren<TintedFrame*>()) {
        // Any tinted frame not named "warning" is taken for a pill and must hold a QLabel named
        // "count". A new kind of TintedFrame in the sheet needs a branch here, or the lookup below
        // dereferences null.
        if (frame->objectName() == "warning") {
            s.warningColors << frame->color();
            s.warningSymbols << frame->findChild<SymbolView*>()->symbol();
        } else {
            s.pills << frame->objectName() + " " + frame->findChild<QLabel*>("count")->text();
        }
    }
    s.checkbox = sheet.acknowledgement() != nullptr;
    s.confirm = sheet.confirmButton() != nullptr;
    // The order of the test matters: a sheet that cannot proceed has a null confirm button, and
    // the short circuit keeps it from being dereferenced.
    s.confirmEnabled = s.confirm && sheet.confirmButton()->isEnabled();
    // Sections have no object name to go by, so they are recognised by their exact heading.
    // Changing a heading in the sheet makes its section vanish from this list.
    for (QLabel* label : sheet.findChildren<QLabel*>()) {
        const QString text = label->text();
        if (text == "Archivos con posibles conflictos" || text == "Archivos afectados" ||
            text == "Commits")
            s.sections << text;
    }
    return s;
}

// Each case fixes one risk level with its header icon and colour. The blocked case also has data
// loss, yet expects no checkbox and no button: the acknowledgement is offered only where
// confirming is possible. In the "data loss" case the header is orange while its warning is blue,
// so a warning doesn't simply copy the header's colour.
TEST(PreviewSheet, ShowsThePreviewAndOffersConfirmationOnlyWhenItCanProceed) {
    AppModel model;
    const struct {
        const char* what;
        OperationPreview preview;
        bool destructive;
        QString risk;
        QColor riskColor;
        QStringList pills;
        QList<QColor> warningColors;
        QStringList warningSymbols;
        bool checkbox;
        bool confirm;
        bool confirmEnabled;
        QStringList sections;
    } cases[] = {
        {"cannot proceed",
         previewOf(Risk::High, true, false, std::nullopt, {"Uno", "Dos"}),
         true,
         "exclamationmark.octagon",
         lvRed(),
         {"filePill 2"},
         {lvRed(), lvRed()},
         {"exclamationmark.octagon", "exclamationmark.octagon"},
         false,
         false,
         false,
         {"Archivos afectados"}},
        {"data loss",
         previewOf(Risk::Medium, true, true, std::nullopt, {"Cuidado"}),
         true,
         "exclamationmark.triangle",
         lvOrange(),
         {"filePill 2"},
         {lvBlue()},
         {"info.circle"},
         true,
         true,
         false,
         {"Archivos afectados"}},
        {"no conflicts predicted",
         previewOf(Risk::Low, false, true, QStringList{}, {}),
         false,
         "info.circle",
         lvBlue(),
         {"filePill 2", "conflictPill 0"},
         {},
         {},
         false,
         true,
         true,
         {"Archivos afectados"}},
        {"conflicts",
         previewOf(Risk::None, false, true, QStringList{"c.txt"}, {}),
         false,
         "checkmark.circle",
         lvBlue(),
         {"filePill 2", "conflictPill 1"},
         {},
         {},
         false,
         true,
         true,
         {"Archivos con posibles conflictos", "Archivos afectados"}},
    };
    for (const auto& c : cases) {
        PreviewSheet sheet(model, pendingOf(c.preview, c.destructive));
        // The snapshot is taken before the sheet is shown, so the constructor alone must have
        // built all the content and set the button's state.
        const Shown s = shown(sheet);
        EXPECT_EQ(s.risk, c.risk) << c.what;
        EXPECT_EQ(s.riskColor, c.riskColor) << c.what;
        EXPECT_EQ(s.pills, c.pills) << c.what;
        EXPECT_EQ(s.warningColors, c.warningColors) << c.what;
        EXPECT_EQ(s.warningSymbols, c.warningSymbols) << c.what;
        EXPECT_EQ(s.checkbox, c.checkbox) << c.what;
        EXPECT_EQ(s.confirm, c.confirm) << c.what;
        EXPECT_EQ(s.confirmEnabled, c.confirmEnabled) << c.what;
        EXPECT_EQ(s.sections, c.sections) << c.what;
        if (s.confirm) {
            EXPECT_EQ(sheet.confirmButton()->text(), "Descartar");
            // The button's tint follows the destructive flag and not the risk: the "data loss"
            // case has an orange header for its medium risk but a red button.
            EXPECT_EQ(sheet.confirmButton()->property("tint").value<QColor>(),
                      c.destructive ? lvRed() : lvBlue())
                << c.what;
        }
        EXPECT_NE(sheet.findChild<QLabel*>(), nullptr);
        EXPECT_EQ(sheet.width(), 520);
        testing::showAndSettle(&sheet);
        testing::saveScreenshot(&sheet, QStringLiteral("preview-") + c.what);
    }
}

// Passing a QStringList makes the optional engaged even when the list is empty, so the first case
// means "checked, no conflicts found" and must still show a pill, with a checkmark in the quiet
// secondary colour.
TEST(PreviewSheet, NoConflictIsNotAWarning) {
    AppModel model;
    const struct {
        QStringList conflicts;
        QString symbol;
        bool orange;
    } cases[] = {
        {{}, "checkmark.circle", false},
        {{"c.txt"}, "exclamationmark.triangle", true},
        {{"c.txt", "d.txt"}, "exclamationmark.triangle", true},
    };
    for (const auto& c : cases) {
        PreviewSheet sheet(model,
                           pendingOf(previewOf(Risk::Low, false, true, c.conflicts, {}), false));
        auto* pill = sheet.findChild<TintedFrame*>("conflictPill");
        // The lines below dereference the pill, so a missing one has to end the test here.
        ASSERT_NE(pill, nullptr);
        const QString symbol = pill->findChild<SymbolView*>()->symbol();
        EXPECT_EQ(symbol, c.symbol) << c.conflicts.size();
        EXPECT_EQ(pill->findChild<SymbolView*>()->tint(), pill->color());
        if (c.orange) {
            EXPECT_EQ(pill->color(), lvOrange());
        } else {
            // The secondary colour is derived from a palette, so it is taken from this sheet's own
            // palette and not from a constant.
            EXPECT_EQ(pill->color(), secondaryColor(sheet.palette()));
        }
        EXPECT_NE(pill->color(), lvGreen());
    }
}

// With data loss and permission to proceed, the button exists from the start but is disabled. The
// box is ticked and then unticked because the gate must close again, not just open once.
TEST(PreviewSheet, TheAcknowledgementGatesTheConfirmButton) {
    AppModel model;
    PreviewSheet sheet(model, pendingOf(previewOf(Risk::High, true, true, std::nullopt, {}), true));
    ASSERT_NE(sheet.acknowledgement(), nullptr);
    EXPECT_EQ(sheet.acknowledgement()->text(),
              "Entiendo que esta acción puede hacerme perder trabajo");
    EXPECT_FALSE(sheet.confirmButton()->isEnabled());
    sheet.acknowledgement()->setChecked(true);
    EXPECT_TRUE(sheet.confirmButton()->isEnabled());
    sheet.acknowledgement()->setChecked(false);
    EXPECT_FALSE(sheet.confirmButton()->isEnabled());
}

TEST(PreviewSheet, TheHeaderIconFollowsTheTextScale) {
    AppModel model;
    // The scale is shared by the whole process, so the earlier factor is kept and put back after
    // the loop. The check inside is an EXPECT, which lets a failing case still reach the restoring
    // line.
    const double before = TextScale::shared().factor();
    // The icon's side is 28 times the factor, rounded to whole pixels: 28 × 1.5 = 42, and 28 × 0.9
    // = 25.2 gives 25.
    for (const auto& [factor, side] : {std::pair{1.0, 28}, {1.5, 42}, {0.9, 25}}) {
        // The factor is set before the sheet is built, so this covers the size a new sheet starts
        // with and not the resizing of an open one.
        TextScale::shared().setFactor(factor);
        PreviewSheet sheet(model, pendingOf(previewOf(Risk::Low, false, true, {}, {}), false));
        EXPECT_EQ(sheet.riskIcon()->sizeHint(), QSize(side, side)) << factor;
    }
    TextScale::shared().setFactor(before);
}

// Return presses the focused button; with the focus on no button it confirms only through a
// shown, enabled confirm button. Esc always cancels; the sheet is gone before the operation
// runs, and the model's pending preview is cleared either way.
TEST(PreviewSheet, KeysCloseTheSheetBeforeTheOperationRuns) {
    enum class Focus { Sheet, Confirm, Cancel };
    // closes and runs are separate because cancelling closes without running. In "Return with the
    // button disabled" it is the data loss that disables the button, as its acknowledgement is
    // still unticked; where canProceed is false there is no button at all.
    const struct {
        const char* what;
        bool dataLoss;
        bool canProceed;
        Focus focus;
        Qt::Key key;
        bool closes;
        bool runs;
    } cases[] = {
        {"Return confirms", false, true, Focus::Sheet, Qt::Key_Return, true, true},
        {"Return on the confirm button confirms", false, true, Focus::Confirm, Qt::Key_Return, true,
         true},
        {"Return on «Cancelar» cancels", false, true, Focus::Cancel, Qt::Key_Return, true, false},
        {"Return with the button disabled", true, true, Focus::Sheet, Qt::Key_Return, false, false},
        {"Return without a confirm button", false, false, Focus::Sheet, Qt::Key_Return, false,
         false},
        {"Esc cancels", false, true, Focus::Sheet, Qt::Key_Escape, true, false},
        {"Esc cancels what cannot proceed", false, false, Focus::Sheet, Qt::Key_Escape, true,
         false},
    };
    for (const auto& c : cases) {
        AppModel model;
        int confirmed = 0;
        bool shownWhenRun = false;
        PendingPreview pending =
            pendingOf(previewOf(Risk::Low, c.dataLoss, c.canProceed, {}, {}), false);
        auto sheet = std::make_unique<PreviewSheet>(model, pending);
        QPointer<PreviewSheet> watched(sheet.get());
        pending.action = [&confirmed, &shownWhenRun, watched](QString token,
                                                              QString) -> QCoro::Task<Outcome> {
            ++confirmed;
            shownWhenRun = watched && watched->isVisible();
            EXPECT_EQ(token, "tok");
            co_return completed();
        };
        sheet = std::make_unique<PreviewSheet>(model, pending);
        watched = sheet.get();
        // The model gets the same pending preview the sheet was built from, so the last check of
        // the loop can see whether closing cleared it.
        model.setPending(pending);
        testing::showAndSettle(sheet.get());
        // The confirm button is asked for only in a case that can proceed, where it exists. The
        // cast gives the branches, which have different widget types, a common one.
        QWidget* focused = c.focus == Focus::Confirm  ? sheet->confirmButton()
                           : c.focus == Focus::Cancel ? sheet->cancelButton()
                                                      : static_cast<QWidget*>(sheet.get());
        focused->setFocus();
        // QWidget::focusWidget answers for this window whether or not it is active. If the focus
        // had not moved, the key press would test a different case from the one named.
        ASSERT_EQ(sheet->focusWidget(), focused) << c.what;
        // The key goes to the sheet and not to the focused button, so the outcome must still
        // follow from where the focus is.
        QTest::keyClick(sheet.get(), c.key);
        // The model may still be busy with the confirmed operation, so the results are read only
        // once it is idle.
        testing::waitUntil([&] { return !model.working(); });
        EXPECT_EQ(!sheet->isVisible(), c.closes) << c.what;
        EXPECT_EQ(confirmed, c.runs ? 1 : 0) << c.what;
        EXPECT_FALSE(shownWhenRun) << c.what;
        // The pending preview survives just where the sheet stays open, as in the two Return cases
        // without a usable button.
        EXPECT_EQ(model.pending().has_value(), !c.closes) << c.what;
    }
}

}  // namespace
}  // namespace lumvane::app

namespace lumvane::app {
namespace {

// The short commit ids of a push preview show whole, with long subjects, many commits (the list
// scrolls) and the largest text.
TEST(PreviewSheet, CommitIdsAreNeverClipped) {
    // Both factors are tried because larger text widens the ids while the sheet has to keep them
    // inside its list.
    for (const double factor : {1.0, 1.5}) {
        SCOPED_TRACE(factor);
        TextScale::shared().setFactor(factor);
        AppModel model;
        OperationPreview preview = previewOf(Risk::Low, false, true, {}, {});
        preview.operation = "push";
        preview.files = {};
        for (int i = 0; i < 9; ++i) {
            Commit commit;
            // The digit comes first so that the ids differ within their first seven characters:
            // commit 3 shortens to "3abcdef". Keeping i below 9 leaves it at one digit, which the
            // search below relies on.
            commit.sha = QString("%1abcdef0123456789abcdef0123456789abcdef").arg(i);
            commit.subject = "Un asunto muy largo que no cabe entero en la hoja de confirmación " +
                             QString::number(i);
            commit.author = "Ana";
            commit.email = "ana@example.com";
            preview.commits.append(commit);
        }
        PreviewSheet sheet(model, pendingOf(preview, false));
        testing::showAndSettle(&sheet);
        int ids = 0;
        for (QLabel* label : sheet.findChildren<QLabel*>()) {
            // Picks out the short ids by their shape, seven characters ending in "abcdef", and
            // passes over subjects, authors and headings.
            if (label->text().size() != 7 || !label->text().endsWith("abcdef")) continue;
            ++ids;
            // Climbs from the label to its row container, then the viewport, then the scroll area.
            // Another layer of widgets between label and list would make the cast give null.
            auto* area =
                qobject_cast<QScrollArea*>(label->parentWidget()->parentWidget()->parentWidget());
            ASSERT_NE(area, nullptr);
            const QFontMetrics metrics(label->font());
            // A label narrower than its text's advance would cut the id, even if the label itself
            // lies inside the list.
            EXPECT_GE(label->width(), metrics.horizontalAdvance(label->text()))
                << label->text().toStdString();
            // The right edge is measured in viewport coordinates, since a label can be wide enough
            // and still run out of the visible area. Only the horizontal position is checked, as
            // rows further down may be scrolled out of view.
            const int right = label->mapTo(area->viewport(), QPoint(label->width(), 0)).x();
            EXPECT_LE(right, area->viewport()->width()) << label->text().toStdString();
        }
        // Without this count the loop would pass when no label matched at all.
        EXPECT_EQ(ids, 9);
        if (factor == 1.5) testing::saveScreenshot(&sheet, "preview-push-commits-1.5");
    }
    TextScale::shared().setFactor(1.0);
}

}  // namespace
}  // namespace lumvane::app

namespace lumvane::app {
namespace {

// The push sheet names its remote and address as written, the address's user part hidden; a long
// line is shortened at its end with the whole of it as the tooltip. Other sheets name none.
TEST(PreviewSheet, ThePushSheetNamesItsRemote) {
    // 30 × 8 characters plus 12 make a path of 252, far too long for one line of a sheet 520
    // pixels wide.
    const QString longPath = QString("carpeta/").repeated(30) + "proyecto.git";
    // The text uses the third value of Remote: "copia" has a different address there and that is
    // the one expected. The user part of an https address becomes ***, while the git@ of the ssh
    // address stays. A direction control in the name is spelled out as [U+202E], so it can't
    // reorder the line.
    const struct {
        const char* what;
        Remote remote;
        QString said;
        bool shortened;
    } cases[] = {
        {"a plain address", Remote{"origin", "https://h/r.git", "https://h/r.git"},
         "Se enviarán a origin (https://h/r.git)", false},
        {"a push address of its own", Remote{"copia", "https://h/r.git", "ssh://git@h/r.git"},
         "Se enviarán a copia (ssh://git@h/r.git)", false},
        {"a password in the address",
         Remote{"origin", "https://ana:s3cret@h/r.git", "https://ana:s3cret@h/r.git"},
         "Se enviarán a origin (https://***@h/r.git)", false},
        {"a token as the user name",
         Remote{"origin", "https://h/r.git", "https://ghp_16C7e42F292c6912E7710c8@h/r.git"},
         "Se enviarán a origin (https://***@h/r.git)", false},
        {"a token in a long address, shortened",
         Remote{"origin", "https://h/r.git", "https://ghp_16C7e42F292c6912E7710c8@h/" + longPath},
         "Se enviarán a origin (https://***@h/" + longPath + ")", true},
        {"direction controls", Remote{QString::fromUtf8("or\u202Eigin"), "/srv/r", "/srv/r"},
         "Se enviarán a or[U+202E]igin (/srv/r)", false},
        {"a long address", Remote{"origin", "https://h/" + longPath, "https://h/" + longPath},
         "Se enviarán a origin (https://h/" + longPath + ")", true},
    };
    AppModel model;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The wording is checked on its own first, so a wrong text can be told apart from a label
        // that displays it wrongly.
        EXPECT_EQ(pushDestinationText(c.remote), c.said);
        OperationPreview preview = previewOf(Risk::Low, false, true, {}, {});
        preview.operation = "push";
        preview.title = "Vas a subir la rama main";
        preview.summary = "Se subirán 2 commit(s) a origin/main.";
        preview.fileCount = 0;
        preview.files.clear();
        PendingPreview pending = pendingOf(preview, false);
        pending.confirmTitle = "Enviar cambios";
        // The remote is what makes the sheet create the destination label; the sheet at the end of
        // this test has none and expects null.
        pending.remote = c.remote;
        PreviewSheet sheet(model, pending);
        testing::showAndSettle(&sheet);
        ElidedLabel* label = sheet.destinationLabel();
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(label->isVisibleTo(&sheet));
        EXPECT_EQ(label->text(), c.said);
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_LE(label->mapTo(&sheet, QPoint(label->width(), 0)).x(), sheet.width());
        // text() keeps the whole line while shownText() is what fits after shortening, so the two
        // differ exactly in the long cases.
        EXPECT_EQ(label->shownText() != c.said, c.shortened);
        // A line that fits needs no tooltip. A shortened one goes through plainToolTip, because
        // QToolTip would otherwise read text that looks like markup as rich text.
        EXPECT_EQ(label->toolTip(), c.shortened ? plainToolTip(c.said) : QString());
        // Nothing of the user part reaches the screen or a screen reader.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(label);
        ASSERT_NE(accessible, nullptr);
        for (const QString& shown :
             {label->text(), label->toolTip(), label->accessibleName(),
              accessible->text(QAccessible::Name), accessible->text(QAccessible::Description)}) {
            EXPECT_FALSE(shown.contains("ghp_")) << shown.toStdString();
            EXPECT_FALSE(shown.contains("s3cret")) << shown.toStdString();
        }
        if (c.shortened) testing::saveScreenshot(&sheet, "preview-push-remote");
    }
    PreviewSheet other(model, pendingOf(previewOf(Risk::Low, false, true, {}, {}), false));
    EXPECT_EQ(other.destinationLabel(), nullptr);
}

// Every confirmation opens with the keyboard on «Cancelar», whatever its first Tab stop is:
// Enter and Space at once change nothing.
TEST(PreviewSheet, OpensOnCancel) {
    // The cases vary what could take the first focus in place of «Cancelar»: an enabled confirm
    // button, the scroll area of a file list, or the acknowledgement's checkbox.
    const struct {
        const char* what;
        bool dataLoss;
        bool files;  // a list of files, whose scroll area may take the focus
    } cases[] = {
        {"no list, the confirmation enabled", false, false},
        {"a list of files", false, true},
        {"an acknowledgement to tick", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AppModel model;
        OperationPreview preview = previewOf(Risk::Low, c.dataLoss, true, {}, {});
        if (!c.files) preview.files.clear();
        int confirmed = 0;
        PreviewSheet sheet(model, pendingOf(preview, false, &confirmed));
        testing::showAndSettle(&sheet);
        QApplication::setActiveWindow(&sheet);
        // QApplication::focusWidget reports a widget only while its window is active, so the focus
        // can't be judged before the activation has arrived.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
        EXPECT_EQ(QApplication::focusWidget(), sheet.cancelButton());
        // Return goes to whatever really holds the focus, as a hasty key press would, and not to a
        // button chosen by the test.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_FALSE(sheet.isVisible());
        // The closed sheet alone doesn't prove a cancel, since confirming closes it too; the
        // counter tells the two apart.
        EXPECT_EQ(confirmed, 0);
    }
}

}  // namespace
}  // namespace lumvane::app
