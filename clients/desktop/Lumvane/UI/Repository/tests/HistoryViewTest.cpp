// The history screen over the real engine: badges and the merge row of a repository with a
// remote and a tag, the detail and its file diffs, late answers, refreshes, the empty states,
// and the list's cost with 300 commits.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <QListWidget>
#include <QScrollBar>
#include <QTest>

#include "Lumvane/UI/Look/Accessibility.h"
#include "Lumvane/UI/Look/Badge.h"
#include "Lumvane/UI/Look/EmptyState.h"
#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/RelativeDate.h"
#include "Lumvane/UI/Look/TextScale.h"
#include "Lumvane/UI/Parts/DiffView.h"
#include "Lumvane/UI/Repository/HistoryRows.h"
#include "Lumvane/UI/Repository/HistoryView.h"
#include "ScreenFixture.h"
#include "UnrelatedBranch.h"

namespace lumvane::app {
namespace {

using testing::waitUntil;

// Tests the history screen at two levels: the static functions that make labels, colours and
// dates, and the live view over repositories built with git. This helper supplies commits with a
// fixed author, date and subject, so that label tests vary in sha, parents and refs alone, and the
// scrolling test reuses it for its 300 rows. In the live tests the repository is built first, then
// the model opens it, then the view is created and clicked like a user would. Requests in the
// engine's log show what a click or refresh loaded, and held answers make the timing of late
// replies repeatable.
GraphRow commitRow(QString sha, QStringList parents, QStringList refs) {
    GraphRow row;
    row.commit.sha = std::move(sha);
    row.commit.parents = std::move(parents);
    row.commit.author = "Ana Pérez";
    row.commit.email = "ana@example.com";
    row.commit.date = 1700000000;
    row.commit.subject = "Arregla el menú";
    row.commit.refs = std::move(refs);
    return row;
}

TEST(HistoryLabels, RefLabels) {
    struct Case {
        QStringList refs;
        QStringList labels;
    };
    // A branch under HEAD loses the arrow and a tag loses its prefix, while a bare HEAD and the
    // remote's HEAD give no label. The fifth case shows that four refs leave three labels, in the
    // order given.
    const Case cases[] = {
        {{"HEAD -> main"}, {"main"}},
        {{"HEAD"}, {}},
        {{"origin/HEAD"}, {}},
        {{"tag: beta"}, {"beta"}},
        {{"HEAD -> main", "origin/main", "origin/HEAD", "tag: beta"},
         {"main", "origin/main", "beta"}},
        {{"feature/menu", "tag: v1.0"}, {"feature/menu", "v1.0"}},
        {{"HEAD -> feature/menu"}, {"feature/menu"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HistoryView::refLabels(c.refs), c.labels) << c.refs.join(",").toStdString();

    // The function gets the finished label, which no longer tells a tag from a branch. Here the
    // names without a slash are blue and those with one are violet, which is why a local
    // feature/menu looks like a remote branch.
    EXPECT_EQ(HistoryView::badgeColor("main"), lvBlue());
    EXPECT_EQ(HistoryView::badgeColor("beta"), lvBlue());
    EXPECT_EQ(HistoryView::badgeColor("origin/main"), lvViolet());
    EXPECT_EQ(HistoryView::badgeColor("feature/menu"), lvViolet());  // a local branch too
}

TEST(HistoryLabels, RowLabel) {
    // The relative part changes with the day the test runs, so it comes from the same function and
    // is not spelled out.
    const QString when = relativeDate(1700000000);
    struct Case {
        GraphRow row;
        QString sentence;
    };
    // Parts with nothing to say are left out: a lone HEAD adds no empty sentence and one parent
    // adds no merge mark. The sha is cut to seven characters, and "abc12", being shorter, stays
    // whole.
    const Case cases[] = {
        {commitRow("0123456789abcdef", {"p"}, {}),
         "Arregla el menú. Ana Pérez, " + when + ". commit 0123456"},
        {commitRow("abc12", {}, {"HEAD"}),
         "Arregla el menú. Ana Pérez, " + when + ". commit abc12"},
        {commitRow("0123456789abcdef", {"p", "q"}, {"HEAD -> main", "origin/main", "tag: beta"}),
         "Arregla el menú. main, origin/main, beta. commit de fusión. Ana Pérez, " + when +
             ". commit 0123456"},
    };
    for (const Case& c : cases) EXPECT_EQ(HistoryView::rowLabel(c.row), c.sentence);
}

TEST(HistoryLabels, LongDatesAreSpanishWhateverTheLocale) {
    // Noon keeps the date on the 30th in time zones up to almost twelve hours either side of UTC,
    // so the result does not hang on the machine's zone.
    const qint64 noon = 1706616000;  // 2024-01-30 12:00 UTC
    // A default constructed QLocale copies the current default, which is what has to be put back
    // after the loop changes it for the whole process.
    const QLocale kept;
    for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates),
                                  QLocale(QLocale::German, QLocale::Germany)}) {
        QLocale::setDefault(locale);
        const QString text = HistoryView::longDate(noon);
        EXPECT_TRUE(text.contains("30 de enero de 2024")) << text.toStdString();
        EXPECT_FALSE(text.contains("January")) << text.toStdString();
    }
    QLocale::setDefault(kept);
}

// Keeps the view and the repository path for the tests. The click helpers use history_, so
// showHistory must run before them, and the model must be open before shaOf can find anything.
class HistoryScreen : public ScreenTest {
  protected:
    // main: a first commit → "Añade c y d" → merge of feature/ramas ("Añade b", "Sin cambios"),
    // tagged beta and pushed to origin, whose HEAD points at main.
    void makeHistory() {
        root_ = sandbox_.makeRepository("historia", {{"a.txt", "uno\n"}});
        sandbox_.git(root_, {"checkout", "-q", "-b", "feature/ramas"});
        sandbox_.writeFile(root_ + "/b.txt", "be\n");
        sandbox_.git(root_, {"add", "b.txt"});
        sandbox_.git(root_, {"commit", "-q", "-m", "Añade b"});
        // A commit without files gives the tests a detail whose file list is empty.
        sandbox_.git(root_, {"commit", "-q", "--allow-empty", "-m", "Sin cambios"});
        sandbox_.git(root_, {"checkout", "-q", "main"});
        sandbox_.writeFile(root_ + "/c.txt", "ce\n");
        sandbox_.writeFile(root_ + "/d.txt", "de\n");
        sandbox_.git(root_, {"add", "c.txt", "d.txt"});
        sandbox_.git(root_, {"commit", "-q", "-m", "Añade c y d"});
        // With --no-ff the merge commit is explicit, so the top of main has two parents.
        sandbox_.git(root_, {"merge", "-q", "--no-ff", "feature/ramas", "-m", "Fusiona ramas"});
        sandbox_.git(root_, {"tag", "beta"});
        const QString remote = sandbox_.folder("remoto.git");
        sandbox_.git(remote, {"init", "-q", "--bare"});
        sandbox_.git(root_, {"remote", "add", "origin", remote});
        sandbox_.git(root_, {"push", "-q", "origin", "main"});
        // This creates the origin/HEAD ref, which the badges must leave out.
        sandbox_.git(root_, {"remote", "set-head", "origin", "main"});
        startModel();
        open(root_);
        // The five are the first commit, two on the branch, "Añade c y d" and the merge. A failed
        // assertion here leaves this helper but not the test that called it.
        ASSERT_GE(model().history().size(), 5);
    }

    HistoryView& showHistory() {
        history_ = std::make_unique<HistoryView>(model());
        history_->resize(1100, 700);
        testing::showAndSettle(history_.get());
        return *history_;
    }

    // The sha of the first commit whose subject is given.
    QString shaOf(const QString& subject) {
        for (const GraphRow& row : model().history())
            if (row.commit.subject == subject) return row.commit.sha;
        ADD_FAILURE() << "no commit " << subject.toStdString();
        return {};
    }

    // Clicks a commit's row as the user does.
    void clickRow(const QString& sha) {
        QListView* list = history_->historyList();
        const QModelIndex index = history_->rows()->index(history_->rows()->indexOf(sha));
        // The row must be in view before its rectangle is taken, or the click would land outside
        // the viewport.
        list->scrollTo(index);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
    }

    void clickFile(const QString& path) {
        QListWidget* files = history_->fileList();
        const auto found = files->findItems(path, Qt::MatchExactly);
        // The exact match must be unique, since first() needs an entry and a second one would make
        // the click ambiguous.
        ASSERT_EQ(found.size(), 1) << path.toStdString();
        QTest::mouseClick(files->viewport(), Qt::LeftButton, {},
                          files->visualItemRect(found.first()).center());
    }

    // False while the detail is still loading, which makes it fit to be polled by waitUntil.
    bool detailIs(const QString& sha) {
        return history_->detail() && history_->detail()->commit.sha == sha;
    }

    QString root_;
    std::unique_ptr<HistoryView> history_;  // goes before the model
};

TEST_F(HistoryScreen, BadgesMergeRowAndDetail) {
    makeHistory();
    HistoryView& view = showHistory();
    const QString merge = shaOf("Fusiona ramas");
    const int index = view.rows()->indexOf(merge);
    const GraphRow& row = view.rows()->row(index);
    ASSERT_EQ(row.commit.parents.size(), 2);
    // The remote's head is in the raw refs, so its absence from the badges below comes from the
    // view and not from the repository.
    EXPECT_TRUE(row.commit.refs.contains("origin/HEAD"));

    // The badges keep the engine's order and drop the remote's head.
    QStringList expected;
    // The expected list is built by walking the engine's refs, so the test fixes the names and
    // leaves their order to the engine.
    for (const QString& ref : row.commit.refs) {
        if (ref == "HEAD -> main") expected << "main";
        if (ref == "origin/main") expected << "origin/main";
        if (ref == "tag: beta") expected << "beta";
    }
    ASSERT_EQ(expected.size(), 3);
    const QStringList badges =
        view.rows()->index(index).data(HistoryRows::BadgesRole).toStringList();
    EXPECT_EQ(badges, expected);
    EXPECT_EQ(HistoryView::badgeColor(badges[expected.indexOf("origin/main")]), lvViolet());

    // One accessible element per row, named by its five-part sentence.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view.historyList());
    ASSERT_NE(list, nullptr);
    QAccessibleInterface* item = nullptr;
    for (int i = 0; i < list->childCount(); ++i) {
        QAccessibleInterface* child = list->child(i);
        if (child && child->text(QAccessible::Name) == HistoryView::rowLabel(row)) item = child;
    }
    ASSERT_NE(item, nullptr);
    // The five parts are the subject, the labels, the merge mark, the author with the date, and
    // the short sha.
    EXPECT_EQ(HistoryView::rowLabel(row).split(". ").size(), 5);
    EXPECT_FALSE(item->state().selected);

    clickRow(merge);
    ASSERT_TRUE(waitUntil([&] { return detailIs(merge); }));
    // The same accessible element is read before and after the click, so assistive tools see the
    // selection change on the row they already hold.
    EXPECT_TRUE(item->state().selected);
    EXPECT_EQ(view.selected(), merge);
    EXPECT_EQ(view.shaLabel()->text(), merge.left(7));
    EXPECT_EQ(view.authorLabel()->text(), row.commit.author);
    EXPECT_EQ(view.dateLabel()->text(), HistoryView::longDate(row.commit.date));
    EXPECT_TRUE(view.messageLabel()->text().startsWith("Fusiona ramas"));
    EXPECT_TRUE(view.mergeBadge()->isVisible());
    EXPECT_EQ(view.mergeBadge()->text(), "Commit de fusión");
    EXPECT_EQ(view.filesHeading()->text(),
              QString("%1 archivo(s)").arg(view.detail()->files.size()));

    // A one-parent commit has no merge mark.
    clickRow(shaOf("Añade c y d"));
    ASSERT_TRUE(waitUntil([&] { return detailIs(shaOf("Añade c y d")); }));
    EXPECT_FALSE(view.mergeBadge()->isVisible());
    EXPECT_EQ(view.filesHeading()->text(), "2 archivo(s)");

    clickRow(merge);
    ASSERT_TRUE(waitUntil([&] { return detailIs(merge); }));
    clickFile(view.detail()->files.first().path);
    // The diff arrives after the click, and only then is the diff view shown and filled.
    ASSERT_TRUE(waitUntil([&] { return view.fileDiff().has_value(); }));
    EXPECT_TRUE(view.diffView()->isVisible());
    EXPECT_EQ(view.diffView()->diff()->path, view.detail()->files.first().path);
    testing::saveScreenshot(&view, "history-screen-merge");
}

TEST_F(HistoryScreen, AnotherCommitClearsTheDiffAndTheDetailAtOnce) {
    makeHistory();
    HistoryView& view = showHistory();
    const QString two = shaOf("Añade c y d");
    const QString empty = shaOf("Sin cambios");
    clickRow(two);
    ASSERT_TRUE(waitUntil([&] { return detailIs(two); }));
    // Without a diff the file list has no height limit; opening one caps it at 160 so that the
    // diff gets the room.
    EXPECT_EQ(view.fileList()->maximumHeight(), QWIDGETSIZE_MAX);
    clickFile("c.txt");
    ASSERT_TRUE(waitUntil([&] { return view.fileDiff().has_value(); }));
    EXPECT_LE(view.fileList()->height(), 160);
    EXPECT_EQ(view.fileList()->maximumHeight(), 160);

    // Counts the signals at which both the detail and the diff are gone. If the two were cleared
    // in separate steps, a listener could see the new commit beside the old diff.
    int cleared = 0;
    QObject::connect(&view, &HistoryView::detailChanged, [&] {
        if (!view.detail() && !view.fileDiff()) ++cleared;
    });
    // The checks after this click run before any wait, so they see the state between the old
    // detail and the new one.
    clickRow(empty);
    // Both went in the same step, before the new detail came.
    EXPECT_EQ(cleared, 1);
    EXPECT_FALSE(view.detail());
    EXPECT_FALSE(view.fileDiff());
    ASSERT_TRUE(waitUntil([&] { return detailIs(empty); }));
    EXPECT_EQ(view.filesHeading()->text(), "0 archivo(s)");
    EXPECT_EQ(view.fileList()->count(), 0);
    EXPECT_FALSE(view.diffView()->isVisible());
    EXPECT_EQ(view.fileList()->maximumHeight(), QWIDGETSIZE_MAX);

    // The selected row again loads nothing.
    const auto asked = sent("history.commit").size();
    clickRow(empty);
    view.select(empty);
    testing::settle(std::chrono::milliseconds(100));
    EXPECT_EQ(sent("history.commit").size(), asked);
    EXPECT_TRUE(detailIs(empty));
}

// Selecting quickly leaves two requests under way, and the answer to the first must not replace
// the choice made last. The signals are recorded because a wrong detail could show for a moment
// and be gone by the final check.
TEST_F(HistoryScreen, LateAnswersAreDropped) {
    makeHistory();
    HistoryView& view = showHistory();
    const QString a = shaOf("Añade b");
    const QString b = shaOf("Añade c y d");
    ASSERT_FALSE(a.isEmpty());
    QStringList shownDetails;
    QStringList shownDiffs;
    QObject::connect(&view, &HistoryView::detailChanged, [&] {
        if (view.detail()) shownDetails << view.detail()->commit.sha;
    });
    QObject::connect(&view, &HistoryView::fileDiffChanged, [&] {
        if (view.fileDiff()) shownDiffs << view.fileDiff()->path;
    });

    // Held requests still reach the log but get no answer, so both are surely pending before
    // either reply arrives.
    sandbox_.hold("history.commit");
    clickRow(a);
    ASSERT_TRUE(waitUntil([&] { return sent("history.commit").size() == 1; }));
    clickRow(b);
    ASSERT_TRUE(waitUntil([&] { return sent("history.commit").size() == 2; }));
    sandbox_.release();  // a's answer goes out first
    ASSERT_TRUE(waitUntil([&] { return detailIs(b); }));
    // Time for a dropped answer to show up if it were wrongly accepted; the list must still hold b
    // alone.
    testing::settle(std::chrono::milliseconds(50));
    EXPECT_EQ(shownDetails, QStringList{b});

    // The same race one level down, between two files of the commit now selected.
    sandbox_.hold("history.diff");
    clickFile("c.txt");
    ASSERT_TRUE(waitUntil([&] { return sent("history.diff").size() == 1; }));
    clickFile("d.txt");
    ASSERT_TRUE(waitUntil([&] { return sent("history.diff").size() == 2; }));
    sandbox_.release();
    ASSERT_TRUE(waitUntil([&] { return view.fileDiff() && view.fileDiff()->path == "d.txt"; }));
    testing::settle(std::chrono::milliseconds(50));
    EXPECT_EQ(shownDiffs, QStringList{"d.txt"});
}

TEST_F(HistoryScreen, ARefreshKeepsTheHighlightAndTheDetail) {
    makeHistory();
    HistoryView& view = showHistory();
    const QString merge = shaOf("Fusiona ramas");
    clickRow(merge);
    ASSERT_TRUE(waitUntil([&] { return detailIs(merge); }));
    const auto rowsBefore = model().history().size();
    const auto asked = sent("history.commit").size();

    // The commit is made outside the application, so the model learns of it through the refresh.
    sandbox_.writeFile(root_ + "/e.txt", "e\n");
    sandbox_.git(root_, {"add", "e.txt"});
    sandbox_.git(root_, {"commit", "-q", "-m", "Añade e"});
    testing::runTask(model().refresh());
    ASSERT_EQ(model().history().size(), rowsBefore + 1);

    // The new commit can shift row numbers, so the highlight is checked by sha: it has to stay on
    // the merge and not on the position it had.
    const QModelIndexList chosen = view.historyList()->selectionModel()->selectedIndexes();
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen.first().data(HistoryRows::ShaRole).toString(), merge);
    EXPECT_EQ(view.rows()->row(chosen.first().row()).commit.sha, merge);
    EXPECT_TRUE(detailIs(merge));
    EXPECT_EQ(view.selected(), merge);
    testing::settle(std::chrono::milliseconds(50));
    // The detail survived the refresh without being loaded again.
    EXPECT_EQ(sent("history.commit").size(), asked);
}

// The model runs without an open repository, so the history is empty and both halves of the screen
// show their empty state without a request.
TEST_F(HistoryScreen, EmptyHistoryAndNothingSelected) {
    startModel();
    HistoryView& view = showHistory();
    EXPECT_TRUE(view.emptyHistory()->isVisible());
    EXPECT_EQ(view.emptyHistory()->titleLabel()->text(), "Sin commits");
    EXPECT_EQ(view.emptyHistory()->descriptionLabel()->text(),
              "Haz tu primer commit desde Cambios.");
    EXPECT_FALSE(view.historyList()->isVisible());
    EXPECT_TRUE(view.placeholder()->isVisible());
    EXPECT_EQ(view.placeholder()->titleLabel()->text(), "Selecciona un commit");
    EXPECT_EQ(view.placeholder()->descriptionLabel()->text(),
              "Verás su autor, mensaje y archivos cambiados.");
    EXPECT_TRUE(sent("history.commit").isEmpty());
}

TEST_F(HistoryScreen, ScrollingNearTheEndLoadsTheNextPageWithItsLanes) {
    // main: a merged side branch under 320 newer commits of an unrelated "todo".
    root_ = sandbox_.makeRepository("grande", {{"a.txt", "uno\n"}});
    sandbox_.git(root_, {"checkout", "-q", "-b", "lado"});
    sandbox_.git(root_, {"commit", "-q", "--allow-empty", "-m", "l1"});
    sandbox_.git(root_, {"checkout", "-q", "main"});
    sandbox_.git(root_, {"commit", "-q", "--allow-empty", "-m", "m2"});
    // With the initial commit, l1, m2 and this merge, main and its side branch hold four commits,
    // which the 320 newer ones push past the first page.
    sandbox_.git(root_, {"merge", "-q", "--no-ff", "lado", "-m", "m3"});
    testing::addUnrelatedBranch(sandbox_, root_, "todo", 320);
    startModel();
    open(root_);
    // The first page holds 300 of the 324 commits, so 24 are left, among them the whole of main.
    ASSERT_EQ(model().history().size(), 300);
    EXPECT_FALSE(model().historyComplete());
    for (const GraphRow& row : model().history())
        EXPECT_TRUE(row.commit.subject.startsWith('t')) << row.commit.subject.toStdString();

    HistoryView& view = showHistory();
    QScrollBar* bar = view.historyList()->verticalScrollBar();
    // Moving the bar to its end is what makes the view ask for more; the test calls no loading
    // function itself.
    bar->setValue(bar->maximum());
    ASSERT_TRUE(waitUntil([&] { return model().historyComplete(); }));
    EXPECT_EQ(view.rows()->rowCount(), 324);
    // The second page starts right after the 300 rows already loaded, so no row is repeated or
    // skipped.
    EXPECT_EQ(sent("history.log").last().params().value("skip", Json()), 300);
    // The merge and its side branch lie in the second page, so their lanes are worked out beyond
    // the page boundary.
    EXPECT_GE(view.rows()->indexOf(shaOf("m3")), 300);
    EXPECT_GE(view.rows()->indexOf(shaOf("l1")), 300);

    // The pages together are the one walk of every commit, lanes and colours included.
    const Json everything{
        {"repositoryId", jsonText(model().repo()->id)}, {"all", true}, {"limit", 1000}};
    // A limit of 1000 covers all 324 commits in one answer, to be compared row by row with the two
    // joined pages. Lanes that started afresh at row 300 would make the lists differ.
    const auto whole = testing::runTask(
        model().agent().call<QList<GraphRow>>("history.log", everything, "unpaged-walk"));
    ASSERT_TRUE(whole.ok());
    EXPECT_EQ(whole.value().size(), 324);
    EXPECT_TRUE(whole.value() == model().history());

    // A refresh reads the rows already loaded again instead of dropping them.
    testing::runTask(model().refresh());
    EXPECT_EQ(model().history().size(), 324);
    EXPECT_EQ(view.rows()->rowCount(), 324);
    // The refresh asks for two full pages, 600 rows, because a limit of 300 would cut the list
    // back to the first page.
    EXPECT_EQ(sent("history.log").last().params().value("limit", Json()), 600);
}

// Rows are painted and not made of widgets, so the widget count must not grow with scrolling. The
// history is put straight into the model, with no repository behind it.
TEST_F(HistoryScreen, ScrollingThreeHundredRowsBuildsNoWidgets) {
    startModel();
    QList<GraphRow> rows;
    // Each sha is the index as 40 hexadecimal digits and the parent is the next index, so row 10
    // ends in 0a and its parent in 0b. Every fiftieth row has a tag, so that badges are painted
    // too.
    for (int i = 0; i < 300; ++i) {
        GraphRow row =
            commitRow(QString("%1").arg(i, 40, 16, QChar('0')),
                      {QString("%1").arg(i + 1, 40, 16, QChar('0'))},
                      i % 50 == 0 ? QStringList{"tag: v" + QString::number(i)} : QStringList{});
        row.column = i % 3;
        row.color = i % 3;
        row.lines = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}};
        rows.append(row);
    }
    access().setHistory(rows);
    TextScale::shared().setFactor(1.15);
    HistoryView& view = showHistory();
    QListView* list = view.historyList();
    // The row height follows the text size: 48 times 1.15 is 55.2, which gives 55.
    EXPECT_EQ(list->visualRect(view.rows()->index(0)).height(), 55);

    const auto widgets = [&] { return view.findChildren<QWidget*>().size(); };
    const auto before = widgets();
    QScrollBar* bar = list->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    // Steps of one viewport height walk the list, and the forced repaint makes the newly exposed
    // rows paint at each stop before the next move.
    for (int value = 0; value <= bar->maximum(); value += list->viewport()->height()) {
        bar->setValue(value);
        QApplication::processEvents();
        list->viewport()->repaint();
    }
    // The steps may stop short of the end, so the last rows are painted here.
    bar->setValue(bar->maximum());
    list->viewport()->repaint();
    EXPECT_EQ(widgets(), before);
    // One widget per row would already mean 300, so a total under 150 rules that out even if the
    // widgets had been built before the first count.
    EXPECT_LT(before, 150);
    TextScale::shared().setFactor(1.0);
}

}  // namespace
}  // namespace lumvane::app
