// The diff view on its own: what it shows for each shape of diff, the rows' spoken labels,
// the sizes that follow the text size, the long path and line, and copying rows.
#include "Lumvane/UI/Parts/DiffView.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QScrollBar>
#include <QTest>

#include "Lumvane/UI/Look/EmptyState.h"
#include "Lumvane/UI/Look/TextScale.h"
#include "Lumvane/UI/Parts/DiffRows.h"
#include "apptesting/EventLoop.h"
#include "apptesting/GuiTest.h"

namespace lumvane::app {
namespace {

// A side on which the line does not exist, or has no known number, is given as nullopt.
DiffLine line(DiffLine::Kind kind, std::optional<qint64> oldLine, std::optional<qint64> newLine,
              QString text) {
    return DiffLine{kind, oldLine, newLine, std::move(text)};
}

// The counts are passed in, not added up from the hunks, so a test can tell that the header shows
// the diff's own figures. The path is fixed, and the header check below relies on it.
FileDiff diffOf(QList<Hunk> hunks, bool binary = false, bool truncated = false,
                qint64 additions = 0, qint64 deletions = 0) {
    FileDiff diff;
    diff.path = "src/uno.txt";
    diff.binary = binary;
    diff.truncated = truncated;
    diff.additions = additions;
    diff.deletions = deletions;
    diff.hunks = std::move(hunks);
    return diff;
}

// One line of each kind, plus an added line without a number and an empty one. In the view the
// hunk's header is row 0, so "antes" is row 2 and "después" row 3, which the copy test uses.
const Hunk kHunk{"@@ -7,2 +7,3 @@",
                 {line(DiffLine::Kind::Context, 6, 6, "igual"),
                  line(DiffLine::Kind::Removed, 7, std::nullopt, "antes"),
                  line(DiffLine::Kind::Added, std::nullopt, 12, "después"),
                  line(DiffLine::Kind::Added, std::nullopt, std::nullopt, "suelta"),
                  line(DiffLine::Kind::Context, 8, 13, "")}};

// The accessible names the list's rows give assistive technology, top to bottom.
QStringList spokenRows(DiffView& view) {
    QStringList names;
    // Without an accessible interface the result is empty, which fails the comparison where rows
    // are expected.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view.list());
    if (!list) return names;
    for (int i = 0; i < list->childCount(); ++i) {
        QAccessibleInterface* child = list->child(i);
        // Column headers are children of the list too, but they are not rows of the diff.
        if (child && child->role() != QAccessible::ColumnHeader)
            names.append(child->text(QAccessible::Name));
    }
    return names;
}

TEST(DiffView, ShowsEachShapeOfDiffAsTheEmbeddingScreensExpect) {
    struct Case {
        const char* what;
        std::optional<FileDiff> diff;
        QString title;        // the empty state in front; empty when the rows are shown
        QString description;  // of that empty state
        QStringList spoken;   // the rows, when shown
        QString counts;       // the header's spoken counts
    };
    // A binary file shows its notice even when it has hunks. In the last case a context line is
    // spoken with its new number (13, not 8), a missing number leaves a gap in "Añadida : suelta",
    // empty text is spoken as "vacía", and the truncation notice is a row of its own at the end.
    const Case cases[] = {
        {"no diff",
         std::nullopt,
         "Selecciona un archivo",
         "Verás aquí las líneas añadidas y eliminadas.",
         {},
         {}},
        {"binary with hunks",
         diffOf({kHunk}, true, false, 2, 1),
         "Archivo binario",
         "No se puede mostrar la diferencia de este archivo.",
         {},
         "2 línea(s) añadida(s), 1 eliminada(s)"},
        {"truncated without hunks",
         diffOf({}, false, true),
         "Sin diferencias de contenido",
         "",
         {},
         "0 línea(s) añadida(s), 0 eliminada(s)"},
        {"truncated with hunks",
         diffOf({kHunk, Hunk{"@@ -40 +41 @@", {line(DiffLine::Kind::Added, {}, 41, "fin")}}}, false,
                true, 3, 1),
         "",
         "",
         {"@@ -7,2 +7,3 @@", "Sin cambios línea 6: igual", "Eliminada línea 7: antes",
          "Añadida línea 12: después", "Añadida : suelta", "Sin cambios línea 13: vacía",
          "@@ -40 +41 @@", "Añadida línea 41: fin",
          "Diferencia truncada: el archivo es demasiado grande."},
         "3 línea(s) añadida(s), 1 eliminada(s)"},
    };
    // One view goes through all the cases, so each must also replace what the one before it left.
    DiffView view;
    view.resize(700, 400);
    testing::showAndSettle(&view);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        view.setDiff(c.diff);
        QApplication::processEvents();
        if (!c.diff) {
            EXPECT_EQ(view.currentPage(), view.placeholder());
        } else {
            EXPECT_NE(view.currentPage(), view.placeholder());
            EXPECT_EQ(view.pathLabel()->text(), "src/uno.txt");
            EXPECT_EQ(view.counts()->accessibleName(), c.counts);
            EXPECT_EQ(view.counts()->addedText(), QString("+%1").arg(c.diff->additions));
            // U+2212 is the minus sign, not the hyphen of the keyboard.
            EXPECT_EQ(view.counts()->removedText(), QString("\u2212%1").arg(c.diff->deletions));
        }
        // Without a diff the empty state takes the whole page; with one it takes only the body,
        // and the header with path and counts stays.
        auto* state = qobject_cast<EmptyState*>(c.diff ? view.currentBody() : view.currentPage());
        if (c.title.isEmpty()) {
            EXPECT_EQ(view.currentBody(), view.list());
            EXPECT_EQ(spokenRows(view), c.spoken);
            continue;
        }
        ASSERT_TRUE(state);
        EXPECT_EQ(state->titleLabel()->text(), c.title);
        // A state without a description may have no label at all, which counts as an empty
        // description here.
        EXPECT_EQ(state->descriptionLabel() ? state->descriptionLabel()->text() : QString(),
                  c.description);
    }
}

TEST(DiffView, NumberColumnsAndFontFollowTheTextSize) {
    // The sizes are the ones at factor 1.0 (38 and 12) multiplied and rounded: at 1.15, 43.7 gives
    // 44 and 13.8 gives 14; at 1.3, 49.4 gives 49 and 15.6 gives 16.
    const struct {
        double factor;
        int width;
        int font;
    } steps[] = {{0.9, 34, 11}, {1.0, 38, 12}, {1.15, 44, 14}, {1.3, 49, 16}, {1.5, 57, 18}};
    DiffView view;
    view.setDiff(diffOf({kHunk}));
    for (const auto& step : steps) {
        // The view already exists and has its diff, so it must pick up the new factor without
        // being rebuilt.
        TextScale::shared().setFactor(step.factor);
        EXPECT_EQ(view.rowDelegate()->numberColumnWidth(), step.width) << step.factor;
        EXPECT_EQ(view.rowDelegate()->lineFont().pixelSize(), step.font) << step.factor;
        EXPECT_TRUE(view.rowDelegate()->lineFont().fixedPitch());
    }
    // The scale is shared by the whole process; left at 1.5, it would change the sizes in the
    // tests that run after this one.
    TextScale::shared().setFactor(1.0);
}

TEST(DiffView, LongPathIsShortenedInTheMiddleAndLongLinesScrollSideways) {
    FileDiff diff = diffOf({Hunk{"@@ -1 +1 @@",
                                 {line(DiffLine::Kind::Added, {}, 1, QString(600, 'x')),
                                  line(DiffLine::Kind::Context, 2, 2, "corta")}}});
    // About a hundred characters, too many for a view 420 wide; the start and the file name are
    // what must survive.
    diff.path = "principio/" + QString(40, 'a') + "/" + QString(40, 'b') + "/final.txt";
    DiffView view;
    view.resize(420, 300);
    view.setDiff(diff);
    testing::showAndSettle(&view);

    const QString shown = view.pathLabel()->shownText();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith("principio/"));
    EXPECT_TRUE(shown.endsWith("final.txt"));
    // The shortening is only for the eye: a screen reader still gets the full path.
    EXPECT_EQ(view.pathLabel()->accessibleName(), diff.path);
    const QRect counts = view.counts()->geometry();
    EXPECT_TRUE(view.counts()->isVisible());
    // The counts keep the width they ask for, so it is the path that gives way, and their right
    // edge stays inside the view.
    EXPECT_EQ(counts.width(), view.counts()->sizeHint().width());
    EXPECT_LE(view.counts()->mapTo(&view, QPoint(counts.width(), 0)).x(), view.width());

    QScrollBar* sideways = view.list()->horizontalScrollBar();
    EXPECT_GT(sideways->maximum(), 0) << "the long line widens the listing";
    // Row 0 is the hunk's header, row 1 the line of 600 characters and row 2 the short one.
    EXPECT_EQ(view.list()->visualRect(view.rows()->index(2)).width(),
              view.list()->visualRect(view.rows()->index(1)).width())
        << "every row is as wide as the longest";
    // Equal heights show that the long line is not wrapped.
    EXPECT_EQ(view.list()->visualRect(view.rows()->index(1)).height(),
              view.list()->visualRect(view.rows()->index(2)).height());
    testing::saveScreenshot(&view, "diff-view-long");
}

TEST(DiffView, CtrlCCopiesTheSelectedRowsText) {
    DiffView view;
    view.resize(500, 300);
    view.setDiff(diffOf({kHunk}));
    testing::showAndSettle(&view);
    QItemSelectionModel* selection = view.list()->selectionModel();
    // Select adds to the selection without clearing it, so both rows end up selected.
    selection->select(view.rows()->index(2), QItemSelectionModel::Select);
    selection->select(view.rows()->index(3), QItemSelectionModel::Select);
    // The key press is handled by the list, so it gets the focus first.
    view.list()->setFocus();
    QTest::keyClick(view.list(), Qt::Key_C, Qt::ControlModifier);
    // Only the lines' text is copied, without numbers or signs, joined by a line break in row
    // order.
    EXPECT_EQ(QApplication::clipboard()->text(), "antes\ndespués");
}

}  // namespace
}  // namespace lumvane::app
