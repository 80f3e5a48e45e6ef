// The branches screen over a real repository whose server is a local bare repository: what each
// kind of row shows and offers, and what a running chat or action leaves usable.

#include <QClipboard>
#include <QGuiApplication>
#include <QToolButton>

#include "Lumvane/UI/Look/Badge.h"
#include "Lumvane/UI/Look/IconMenu.h"
#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/Symbols.h"
#include "Lumvane/UI/Repository/BranchesView.h"
#include "ScreensFixture.h"

namespace lumvane::app {
namespace {

using testing::runTask;
using testing::waitUntil;

// Fixture for the branch tests. A test either builds the real repository and opens it through a
// started model, or puts branches or a status straight into the model through access(). Both need
// the model to exist before showBranches(), which hands it to the view.
class Branches : public ScreensTest {
  protected:
    // main tracks origin/main; feature/x has no upstream; gone tracks a deleted server branch;
    // the server holds main, dev and feature/y.
    QString makeRepository() {
        // The order of the git calls matters: tmp must exist on the server while gone is set to
        // track it, and is deleted afterwards. That leaves gone with an upstream in its
        // configuration and no such branch behind it.
        const QString root = sandbox_.makeRepository("uno", {{"a.txt", "a\n"}});
        const QString server = bare("r");
        sandbox_.git(root, {"remote", "add", "origin", server});
        sandbox_.git(root, {"push", "-q", "-u", "origin", "main"});
        // Pushing main under other names creates the server branches without any local branch of
        // those names, so dev and feature/y can appear as remote rows alone.
        sandbox_.git(root, {"push", "-q", "origin", "main:dev", "main:feature/y", "main:tmp"});
        sandbox_.git(root, {"branch", "-q", "--track", "gone", "origin/tmp"});
        sandbox_.git(root, {"branch", "-q", "feature/x"});
        sandbox_.git(root, {"push", "-q", "origin", "--delete", "tmp"});
        sandbox_.git(root, {"fetch", "-q", "--prune"});
        return root;
    }

    BranchesView& showBranches() { return show(std::make_unique<BranchesView>(model())); }

    // Looks through the row's whole widget tree for a badge with exactly this text, so the same
    // call serves to prove a badge present or absent.
    static bool hasBadge(BranchRow* row, const QString& text) {
        for (Badge* badge : row->findChildren<Badge*>())
            if (badge->text() == text) return true;
        return false;
    }
};

TEST_F(Branches, EachKindOfRowShowsAndOffersWhatItShould) {
    const QString root = makeRepository();
    startModel();
    open(root);
    BranchesView& view = showBranches();

    // Rows are looked up by identity: "l/" and the name for a local branch, "r/", the remote and
    // the name for a server one. The prefix keeps l/main apart from the server's main.
    BranchRow* main = view.row("l/main");
    BranchRow* feature = view.row("l/feature/x");
    BranchRow* gone = view.row("l/gone");
    BranchRow* remote = view.row("r/origin/dev");
    // Stops the test here if a row is missing, because the table below dereferences all four
    // pointers.
    ASSERT_TRUE(main && feature && gone && remote);

    const struct {
        const char* what;
        BranchRow* row;
        bool highlighted;
        QString symbol;
        bool blue;
        bool semibold;
        bool current;
        bool goneBadge;
        QString tracking;  // empty: none shown
        QStringList items;
    } cases[] = {
        {"current",
         main,
         true,
         "arrow.triangle.branch",
         true,
         true,
         true,
         false,
         "↑ 0 / ↓ 0",
         {"Copiar nombre"}},
        {"local",
         feature,
         false,
         "arrow.triangle.branch",
         false,
         false,
         false,
         false,
         "",
         {"Cambiar a esta rama", "Fusionar en main…", "-", "Eliminar rama…", "Copiar nombre"}},
        {"upstream gone",
         gone,
         false,
         "arrow.triangle.branch",
         false,
         false,
         false,
         true,
         "↑ 0 / ↓ 0",
         {"Cambiar a esta rama", "Fusionar en main…", "-", "Eliminar rama…", "Copiar nombre"}},
        {"remote",
         remote,
         false,
         "cloud",
         false,
         false,
         false,
         false,
         "",
         {"Crear rama local y cambiar", "Fusionar en main…", "Copiar nombre"}},
    };
    // The look is compared as a yes or no against the table, so a row that is wrongly blue,
    // semibold or badged fails just as one that lacks it. The remote row is read while its section
    // is still collapsed.
    for (const auto& c : cases) {
        EXPECT_EQ(c.row->highlighted(), c.highlighted) << c.what;
        EXPECT_EQ(c.row->icon()->symbol(), c.symbol) << c.what;
        EXPECT_EQ(c.row->icon()->tint() == lvBlue(), c.blue) << c.what;
        EXPECT_EQ(c.row->nameLabel()->font().weight() == QFont::DemiBold, c.semibold) << c.what;
        EXPECT_EQ(hasBadge(c.row, "Actual"), c.current) << c.what;
        EXPECT_EQ(hasBadge(c.row, "Borrada en remoto"), c.goneBadge) << c.what;
        // A row without a tracking label counts as empty text, which equals the table's "".
        EXPECT_EQ(c.row->tracking() ? c.row->tracking()->text() : QString(), c.tracking) << c.what;
        EXPECT_EQ(itemTexts(c.row->actions()->items()), c.items) << c.what;
        EXPECT_EQ(c.row->actions()->objectName(), "branchActions:" + c.row->branch().name);
        EXPECT_EQ(c.row->actions()->accessibleName(), "Acciones de " + c.row->branch().name);
    }
    // The table has already required this badge on the row, so the loop cannot pass unnoticed by
    // finding nothing to check.
    for (Badge* badge : gone->findChildren<Badge*>())
        if (badge->text() == "Borrada en remoto") {
            EXPECT_EQ(badge->color(), lvOrange());
        }
    EXPECT_EQ(main->tracking()->toolTip(),
              "0 commit(s) por subir, 0 por descargar respecto a origin/main");
    EXPECT_EQ(main->tracking()->accessibleName(), "0 por subir, 0 por descargar");

    // Locales: the current branch first, one divider between rows and none after the last.
    EXPECT_EQ(view.rows().first(), main);
    // Three local rows (main, feature/x and gone) give two dividers.
    EXPECT_EQ(view.localDividers(), 2);
    // Remotas: three branches, collapsed at first.
    ASSERT_TRUE(view.remoteDisclosure());
    // main, dev and feature/y; the deleted tmp must not be counted.
    EXPECT_EQ(view.remoteDisclosure()->text(), "3 rama(s) en el servidor");
    EXPECT_FALSE(view.showRemote());
    // isVisibleTo() asks whether the row would show if the view did, so the answer depends on the
    // collapsed section and not on the window's own state.
    EXPECT_FALSE(remote->isVisibleTo(&view));
    QTest::mouseClick(view.remoteDisclosure(), Qt::LeftButton);
    EXPECT_TRUE(view.showRemote());
    EXPECT_TRUE(remote->isVisibleTo(&view));
    testing::saveScreenshot(&view, "branches");

    // "Copiar nombre" leaves exactly the name.
    QGuiApplication::clipboard()->setText("antes");
    // The clipboard holds "antes" up to this point, so the check cannot pass on text left there
    // earlier.
    item(feature->actions()->items(), "Copiar nombre")->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "feature/x");

    // Double-clicking the current branch does nothing; another local branch switches.
    QTest::mouseDClick(main, Qt::LeftButton);
    // That nothing was sent cannot be waited for, so a mistaken checkout gets a moment to go out
    // before the list of requests is read.
    testing::settle(std::chrono::milliseconds(50));
    EXPECT_TRUE(sent("branch.checkout").isEmpty());
    QTest::mouseDClick(feature, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] {
        return model().status() && model().status()->branch == QStringLiteral("feature/x");
    }));
    // The rows are asked for again after the switch: feature/x has taken the first place, which
    // main held before.
    EXPECT_EQ(view.rows().first()->branch().name, "feature/x");
    EXPECT_EQ(sent("branch.checkout").size(), 1);
}

TEST_F(Branches, ALongNameOrSubjectIsShortenedAndTheActionsStayInReach) {
    // Here the model is created without startModel() and the branches are put in by hand, so no
    // repository stands behind the rows.
    model_.emplace();
    const QString name = "rama-" + QString(100'000, u'n');
    const QString subject = "asunto " + QString(100'000, u's');
    Branch current;
    current.name = name;
    current.current = true;
    current.upstream = "origin/" + name;
    current.subject = QStringLiteral("corto");
    Branch other;
    other.name = QStringLiteral("dev");
    other.subject = subject;
    access().setBranches({current, other});
    BranchesView& view = showBranches();

    ASSERT_EQ(view.rows().size(), 2);
    for (BranchRow* row : view.rows()) {
        // The trace takes ten characters of the name, or a failure would print all 100,005 of
        // them.
        SCOPED_TRACE(row->branch().name.left(10).toStdString());
        // Its menu lies inside the screen, so it can be reached.
        const QRect actions(row->actions()->mapTo(&view, QPoint(0, 0)), row->actions()->size());
        // The button's rectangle is moved into the view's coordinates and must lie wholly inside.
        // A label that took the full width of its text would push the button past the right edge.
        EXPECT_TRUE(view.rect().contains(actions)) << actions.x();
        EXPECT_LT(row->nameLabel()->width(), view.width());
    }
    // Shortened, each text shows in its tooltip, as much of it as a tooltip holds (the first
    // 2,000 characters, in lines).
    EXPECT_EQ(view.row("l/" + name)->nameLabel()->toolTip().remove(u'\n'), name.left(2000) + u'…');
    auto* detail = view.row("l/dev")->findChild<QLabel*>("branchDetail");
    ASSERT_NE(detail, nullptr);
    // The subject's first line break replaces the space after "asunto".
    EXPECT_TRUE(detail->toolTip().startsWith("asunto\nsssss"))
        << detail->toolTip().left(20).toStdString();
    EXPECT_LT(detail->width(), view.width());
    // What fits is shown whole, with no tooltip of its own.
    EXPECT_EQ(view.row("l/dev")->nameLabel()->toolTip(), QString());

    for (const bool dark : {false, true}) {
        view.setPalette(dark ? darkPalette() : lightPalette());
        view.setAutoFillBackground(true);
        testing::saveScreenshot(&view, dark ? "branches-long-names-dark" : "branches-long-names");
    }
}

TEST_F(Branches, MergeTargetNamesTheCurrentBranchOrSaysTheCurrentOne) {
    startModel();
    RepoStatus detached;
    RepoStatus onMain;
    onMain.branch = QStringLiteral("main");
    const struct {
        const char* what;
        std::optional<RepoStatus> status;
        QString title;
    } cases[] = {
        {"no status", std::nullopt, "Fusionar en la rama actual…"},
        {"detached", detached, "Fusionar en la rama actual…"},
        {"on main", onMain, "Fusionar en main…"},
    };
    for (const auto& c : cases) {
        // mergeTitle() reads the model's status and nothing else is set up, so no repository or
        // view is needed. The detached case is a status that has arrived but names no branch.
        access().setStatus(c.status);
        EXPECT_EQ(BranchRow::mergeTitle(model()), c.title) << c.what;
    }
}

TEST_F(Branches, ARunningChatOrActionLimitsWhatTheMenusOffer) {
    const QString root = makeRepository();
    startModel();
    access().setClaudeEnabled(true);
    const RepoInfo info = open(root);
    BranchesView& view = showBranches();

    // The chat is entered under the open repository's id, and the next line confirms that the
    // model takes it as Claude working there.
    model().claude().insertForTesting("chat-1", info.id, true);
    ASSERT_TRUE(model().claudeWorking());
    for (const QString identity : {"l/feature/x", "r/origin/dev"}) {
        BranchRow* row = view.row(identity);
        ASSERT_TRUE(row) << identity.toStdString();
        QMenu* menu = row->actions()->items();
        EXPECT_TRUE(row->actions()->isEnabled());
        for (QAction* action : menu->actions()) {
            // During a chat the menu still opens and its entries are limited one by one. On
            // feature/x deleting and copying stay usable while switching and merging do not; on
            // origin/dev copying alone stays.
            const bool stays = action->isSeparator() || action->text() == "Eliminar rama…" ||
                               action->text() == "Copiar nombre";
            EXPECT_EQ(action->isEnabled(), stays) << action->text().toStdString();
        }
    }
    QTest::mouseDClick(view.row("l/feature/x"), Qt::LeftButton);
    // A full round trip to the agent gives a checkout from the double-click time to show up before
    // the list is found empty. The missing error shows that the click is ignored quietly.
    runTask(model().agent().call(requests::agentHello()));
    EXPECT_TRUE(sent("branch.checkout").isEmpty());
    EXPECT_FALSE(model().error());

    // A running action goes further than a chat: it disables the whole menu button, on the current
    // branch's row too.
    access().setWorking(true);
    for (BranchRow* row : view.rows())
        EXPECT_FALSE(row->actions()->isEnabled()) << row->objectName().toStdString();
    // The chat is still entered at this point, so the buttons must come back as soon as the action
    // ends, without waiting for the chat.
    access().setWorking(false);
    for (BranchRow* row : view.rows()) EXPECT_TRUE(row->actions()->isEnabled());
}

}  // namespace
}  // namespace lumvane::app
