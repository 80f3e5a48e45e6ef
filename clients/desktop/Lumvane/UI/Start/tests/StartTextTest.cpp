// The start screen's text rules and the sizes that follow the text size.
#include "Lumvane/AppModel.h"
#include "Lumvane/UI/Look/Badge.h"
#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/RelativeDate.h"
#include "Lumvane/UI/Look/ScaledFont.h"
#include "Lumvane/UI/Look/TextScale.h"
#include "Lumvane/UI/Start/FirstLaunchView.h"
#include "Lumvane/UI/Start/RepoCard.h"
#include "Lumvane/UI/Start/RepoDashboard.h"
#include "Lumvane/UI/Start/StartText.h"
#include "apptesting/DesktopServices.h"
#include "apptesting/GuiTest.h"
#include "apptesting/ModelAccess.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>

namespace lumvane::app {
namespace {

using testing::noServices;

// Fills in just the fields given; the files are named f0, f1 and so on, since the tests depend on
// how many there are and not on their names.
RepoStatus status(std::optional<QString> branch, int files, int ahead = 0, int behind = 0,
                  RepoState state = RepoState::Clean) {
    RepoStatus status;
    status.branch = std::move(branch);
    status.ahead = ahead;
    status.behind = behind;
    status.state = state;
    for (int i = 0; i < files; ++i) status.files.append(FileChange{QString("f%1").arg(i)});
    return status;
}

// A branch with commits on "main", following a remote branch or none.
RepoStatus withCommits(SyncState sync) {
    RepoStatus made = status("main", 0);
    made.head = "0123456789abcdef0123456789abcdef01234567";
    made.sync = sync;
    // Kept in step with sync, so that a status never claims a missing upstream and names one at
    // the same time.
    if (sync != SyncState::NoUpstream) made.upstream = "origin/main";
    return made;
}

// The sha is the same in each row; the subject and the date are what the expected texts depend on.
GraphRow commitRow(const QString& subject, qint64 date) {
    GraphRow row;
    row.commit.sha = "0123456789abcdef";
    row.commit.subject = subject;
    row.commit.date = date;
    return row;
}

// The rows sit on both sides of each limit: morning runs from 6 to 13, afternoon from 14 to 20,
// and night from 21 to 5. Hours are whole, so 05:59 is still 5.
TEST(StartText, Greeting) {
    const struct {
        int hour;
        std::optional<QString> gitName;
        // Tells an identity without a name from no identity at all; both end in the greeting
        // alone.
        bool identity;
        QString expected;
    } cases[] = {
        {5, std::nullopt, false, "Buenas noches"},  // 05:59
        {6, std::nullopt, false, "Buenos días"},
        {13, std::nullopt, false, "Buenos días"},
        {14, std::nullopt, false, "Buenas tardes"},
        {20, std::nullopt, false, "Buenas tardes"},
        {21, std::nullopt, false, "Buenas noches"},
        {9, QString("  Zav María"), true, "Buenos días, Zav"},
        {9, std::nullopt, true, "Buenos días"},
        {9, QString("   "), true, "Buenos días"},
    };
    for (const auto& c : cases) {
        std::optional<Identity> identity;
        if (c.identity) identity = Identity{c.gitName, QString("zav@example.com")};
        // The two functions are tested as a chain: "  Zav María" is trimmed and cut to "Zav", and
        // a name of nothing but spaces counts as no name, so no comma is added.
        EXPECT_EQ(greeting(c.hour, firstNameOf(identity)), c.expected) << c.hour;
    }
}

TEST(StartText, AttentionLine) {
    // The ids are "0", "1" and so on, the same keys the summaries in the table use; a summary is
    // matched to its repository by that id.
    auto recents = [](int count) {
        QList<RecentRepo> list;
        for (int i = 0; i < count; ++i)
            list.append(RecentRepo{QString::number(i), "r", "/tmp/r", 0, true});
        return list;
    };
    const RepoSummary noStatus{};
    const RepoSummary clean{status("main", 0), std::nullopt};
    const RepoSummary merging{status("main", 0, 0, 0, RepoState::Merging), std::nullopt};
    const RepoSummary ahead{status("main", 0, 2), std::nullopt};
    // The last field says whether the repository has a remote. A branch without an upstream needs
    // attention only when there is one, so of this and localOnly just the first is counted.
    const RepoSummary neverPushed{withCommits(SyncState::NoUpstream), std::nullopt, true};
    const RepoSummary localOnly{withCommits(SyncState::NoUpstream), std::nullopt, false};
    const struct {
        int recents;
        // May cover fewer repositories than the list has: with none collected the line is the
        // plain count, while two out of three are enough to report the one that needs attention.
        QMap<QString, RepoSummary> summaries;
        QString expected;
    } cases[] = {
        {3, {}, "3 repositorios"},
        {1, {}, "1 repositorios"},
        {2, {{"0", noStatus}, {"1", noStatus}}, "Todo al día"},
        {3, {{"0", clean}, {"1", ahead}}, "1 repositorio necesita atención"},
        {3, {{"0", merging}, {"1", ahead}, {"2", clean}}, "2 repositorios necesitan atención"},
        {2, {{"0", neverPushed}, {"1", localOnly}}, "1 repositorio necesita atención"},
        // A summary under an id that is no longer recent is not collected.
        {1, {{"9", ahead}}, "1 repositorios"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(attentionText(recents(c.recents), c.summaries), c.expected)
            << c.expected.toStdString();
}

TEST(StartText, HomeFolderAndTile) {
    const struct {
        QString path;
        QString expected;
    } paths[] = {
        {"/root/x", "~/x"},
        {"/root", "~"},
        {"/rootfs/x", "/rootfs/x"},
        {"/srv/root/x", "/srv/root/x"},
    };
    // The home folder is replaced only as a whole leading part of the path: "/rootfs/x" begins
    // with the same letters and "/srv/root/x" has the folder further in, so both stay as they are.
    for (const auto& c : paths) EXPECT_EQ(homeRelativePath(c.path, "/root"), c.expected);

    EXPECT_EQ(tileInitial("lumvane"), "L");
    EXPECT_EQ(tileInitial(""), "");
    // The letter and its combining accent are two code points but one character to the reader, so
    // they must be kept together and raised to upper case as one.
    EXPECT_EQ(tileInitial(QString::fromUtf8("e\u0301xito")), QString::fromUtf8("E\u0301"));
    // The emoji takes two UTF-16 units in a QString; taking the first unit alone would leave half
    // a character.
    EXPECT_EQ(tileInitial(QString::fromUtf8("\U0001F600 cara")), QString::fromUtf8("\U0001F600"));
    EXPECT_EQ(repositoryColor("lumvane"), repositoryColor("lumvane"));
    // "ab" hashes to 97 × 31 + 98 = 3105, lane 3105 mod 8 = 1.
    EXPECT_EQ(repositoryColor("ab"), Color::lanes()[1]);
}

// What one card shows for one summary.
struct Shown {
    QStringList badges;
    QString spoken;
    QString branchLine;
    QString last;
    bool reading;
};

// The summary is put in the model before the card is made, as no event loop runs here to bring a
// later change. The texts are copied out, so the result outlives the card and its model.
Shown show(const RecentRepo& repo, const std::optional<RepoSummary>& summary) {
    AppModel model;
    AppModelTestAccess access(model);
    if (summary) access.setSummaries({{repo.id, *summary}});
    RepoCard card(ViewEnvironment{model, noServices()}, repo);
    Shown shown;
    // The order matters in the comparison: the commits to push come before those to pull, as in "↑
    // 2", "↓ 1".
    for (Badge* badge : card.findChildren<Badge*>()) shown.badges << badge->text();
    shown.spoken = card.face()->accessibleName();
    shown.branchLine = card.findChild<QLabel*>("branchLine")->text();
    shown.last = card.findChild<QLabel*>("lastSubject")->text() +
                 card.findChild<QLabel*>("lastDate")->text();
    // Looked up by pointer and tested for null, because a card that has its summary need not have
    // this widget.
    QWidget* reading = card.findChild<QWidget*>("readingStatus");
    shown.reading = reading && reading->accessibleName() == "Leyendo estado";
    return shown;
}

TEST(RepoCard, ShowsTheSummary) {
    const qint64 opened = QDateTime::currentSecsSinceEpoch() - 3600;
    const qint64 committed = QDateTime::currentSecsSinceEpoch() - 7200;
    const RecentRepo repo{"id", "lumvane", "/srv/lumvane", opened, true};
    // Made with the same function as the opened date, so the table does not depend on how a
    // relative date is worded.
    const QString date = relativeDate(committed);
    const struct {
        // Empty while the status is still being read; a summary without a last commit is a
        // different case and shows "Todavía no hay commits".
        std::optional<RepoSummary> summary;
        QStringList badges;
        // Not the badge texts joined together: one changed file reads "1 cambio" on the badge and
        // "1 cambios sin guardar" here.
        QString spoken;
        // The branch name, or the path when there is no branch to show, either because the status
        // has none or because no summary has come.
        QString branchLine;
        QString last;
    } cases[] = {
        {RepoSummary{status("main", 1), std::nullopt},
         {"1 cambio"},
         "lumvane, rama main, 1 cambios sin guardar",
         "main",
         "Todavía no hay commits"},
        {RepoSummary{status("main", 3), commitRow("Arreglo <b>", committed)},
         {"3 cambios"},
         "lumvane, rama main, 3 cambios sin guardar, último commit: Arreglo <b>, " + date,
         "main",
         "Arreglo <b> · " + date},
        {RepoSummary{status("main", 0, 0, 0, RepoState::Merging), std::nullopt},
         {"Conflicto"},
         "lumvane, rama main, con conflictos",
         "main",
         "Todavía no hay commits"},
        {RepoSummary{status("dev", 0, 2, 1), std::nullopt},
         {"↑ 2", "↓ 1"},
         "lumvane, rama dev, 2 por subir, 1 por descargar",
         "dev",
         "Todavía no hay commits"},
        {RepoSummary{status(std::nullopt, 0), std::nullopt},
         {"Al día"},
         "lumvane, al día",
         "/srv/lumvane",
         "Todavía no hay commits"},
        // Commits on a branch never pushed to the remote the repository has (a refused first
        // push leaves it so): none of them is on a server.
        {RepoSummary{withCommits(SyncState::NoUpstream), std::nullopt, true},
         {"Rama sin vincular"},
         "lumvane, rama main, rama sin vincular",
         "main",
         "Todavía no hay commits"},
        // Without a remote there is nowhere to push; once pushed, nothing is left.
        {RepoSummary{withCommits(SyncState::NoUpstream), std::nullopt, false},
         {"Al día"},
         "lumvane, rama main, al día",
         "main",
         "Todavía no hay commits"},
        {RepoSummary{withCommits(SyncState::UpToDate), std::nullopt, true},
         {"Al día"},
         "lumvane, rama main, al día",
         "main",
         "Todavía no hay commits"},
        {std::nullopt, {}, "lumvane", "/srv/lumvane", "Abierto " + relativeDate(opened)},
    };
    for (const auto& c : cases) {
        const Shown shown = show(repo, c.summary);
        SCOPED_TRACE(c.spoken.toStdString());
        EXPECT_EQ(shown.badges, c.badges);
        EXPECT_EQ(shown.spoken, c.spoken);
        EXPECT_EQ(shown.branchLine, c.branchLine);
        EXPECT_EQ(shown.last, c.last);
        // The reading mark must be there exactly when the summary is missing, so each row with a
        // summary also checks that it is gone.
        EXPECT_EQ(shown.reading, !c.summary.has_value());
    }
}

// Without a summary the branch line falls back to the path, shortened with "~", while the tooltip
// keeps it in full.
TEST(RepoCard, PathHintAndTooltip) {
    AppModel model;
    const QString path = QDir::homePath() + "/proyectos/uno";
    RepoCard card(ViewEnvironment{model, noServices()}, RecentRepo{"id", "", path, 0, true});
    EXPECT_EQ(card.findChild<QLabel*>("branchLine")->text(), "~/proyectos/uno");
    EXPECT_EQ(card.face()->toolTip(), path);
    EXPECT_EQ(card.face()->accessibleDescription(), "Abre el repositorio");
    EXPECT_EQ(card.findChild<QWidget*>("repoTile")->property("initial").toString(),
              "");  // an empty name, no crash
    // The name comes from outside the program, so markup in it has to be shown as typed and not
    // rendered.
    EXPECT_EQ(card.findChild<QLabel*>("repoName")->textFormat(), Qt::PlainText);
}

// Each size is a base times the factor, rounded to the nearest pixel with halves going up: the
// column is 250 × 1.15 = 287.5, so 288, and the tile, 45 at 1.5 and so 30 at 1, is 34.5 at 1.15,
// so 35.
TEST(StartSizes, FollowTheTextSize) {
    const struct {
        double factor;
        int column, tile, addCard, step, badges, cardWidth, circle, logo;
    } cases[] = {
        {1.15, 288, 35, 106, 173, 23, 644, 28, 60},
        {1.5, 375, 45, 138, 225, 30, 840, 36, 78},
        {0.9, 225, 27, 83, 135, 18, 504, 22, 47},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.factor);
        // The factor is shared by the whole process and set before the widgets are made, so they
        // are built at this size.
        TextScale::shared().setFactor(c.factor);
        AppModel model;
        const ViewEnvironment environment{model, noServices()};
        AdaptiveGridLayout grid(scaledSize(250, TextScale::shared().factor()), 12);
        EXPECT_EQ(grid.minimumColumn(), c.column);
        // Two columns need both widths and the gap of 12, which does not scale: 2 × 288 + 12 = 588
        // at factor 1.15. One pixel less must fall back to a single column.
        EXPECT_EQ(grid.columnsFor(2 * c.column + 12), 2);
        EXPECT_EQ(grid.columnsFor(2 * c.column + 11), 1);
        RepoCard card(environment, RecentRepo{"id", "uno", "/srv/uno", 0, true});
        EXPECT_EQ(card.findChild<QWidget*>("repoTile")->size(), QSize(c.tile, c.tile));
        EXPECT_EQ(card.findChild<QWidget*>("badges")->minimumHeight(), c.badges);
        AddRepoCard add(environment);
        EXPECT_EQ(add.minimumSizeHint().height(), c.addCard);
        FirstLaunchView first(environment);
        // A maximum and not a fixed width, unlike the step, circle and logo below, whose width is
        // read directly although the view is never shown.
        EXPECT_EQ(first.card()->maximumWidth(), c.cardWidth);
        EXPECT_EQ(first.findChild<QWidget*>("firstLaunchStep")->width(), c.step);
        EXPECT_EQ(first.findChild<QWidget*>("stepCircle")->width(), c.circle);
        EXPECT_EQ(first.findChild<QWidget*>("appLogo")->width(), c.logo);
    }
    // Put back for the tests that run later in this process. The checks above are EXPECTs, which
    // do not leave the function, so a failed one still gets here.
    TextScale::shared().setFactor(1.0);
}

}  // namespace
}  // namespace lumvane::app
