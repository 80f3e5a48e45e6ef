// Opening, cloning, closing and forgetting repositories, the recent list, the start screen's
// summaries and the watcher's refreshes, against the real engine and real repositories.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include "apptesting/ModelFixture.h"
#include "apptesting/SlowFolder.h"
#include "apptesting/StallMeter.h"

namespace lumvane::app {
namespace {

using namespace std::chrono_literals;
using testing::runTask;
using testing::settle;
using testing::waitUntil;

// Takes repositories through their life in the model and judges each step by the requests in the
// engine's log and by what the model then holds. Opening goes from repo.open to repo.list to the
// five refresh reads, and a new watcher then turns changes on disk into further refreshes. The
// model's recent list is a copy of the engine's: repositories opened through the agent alone
// appear in it after loadRecents. To look at a half-finished operation, a test holds back one
// method's answer, checks the model, then releases it and runs the task to its end. The helpers
// read model_, so they need a started model.
class Repositories : public ModelTest {
  protected:
    // The engine orders the list by the second of the last open, so repositories opened
    // within the same second come in either order.
    QStringList recentPaths() const {
        QStringList paths;
        for (const RecentRepo& recent : model_->recents()) paths.append(recent.path);
        // Expected lists must therefore be written in path order, whatever order the repositories
        // were opened in.
        paths.sort();
        return paths;
    }

    QString recentId(const QString& path) const {
        for (const RecentRepo& recent : model_->recents())
            if (recent.path == path) return recent.id;
        // Marks the test as failed but lets it run on, since googletest's fatal assertions cannot
        // be used in a function that returns a value. The caller gets an empty id.
        ADD_FAILURE() << "not listed: " << path.toStdString();
        return {};
    }

    // A bare repository with one commit, to clone from.
    QString makeBare() {
        const QString origin = sandbox_.makeRepository("origen", {{"a.txt", "uno\n"}});
        const QString bare = sandbox_.root() + "/bare.git";
        // Git itself makes this clone, not the engine, so the log holds no repo.clone before the
        // one under test.
        sandbox_.git(sandbox_.root(), {"clone", "-q", "--bare", origin, bare});
        return bare;
    }
};

TEST_F(Repositories, OpeningSelectsTheWorkTreeRootAndClearsTheOldViewUntilRefreshed) {
    const QString one = sandbox_.makeRepository("uno", {{"src/a.txt", "uno\n"}});
    const QString two = sandbox_.makeRepository("dos", {{"b.txt", "dos\n"}});
    // A branch other than main makes it visible whose status the model shows after the switch.
    sandbox_.git(two, {"checkout", "-q", "-b", "otra"});
    startModel();

    // A subfolder opens its work tree.
    model().setScreen(Screen::History);
    runTask(model().open(one + "/src"));
    ASSERT_TRUE(model().repo());
    const RepoInfo first = *model().repo();
    // The path is the root of the work tree, although its src folder was given.
    EXPECT_EQ(first.path, one);
    EXPECT_EQ(first.name, "uno");
    // The screen was History before, so Home is the work of the open.
    EXPECT_EQ(model().screen(), Screen::Home);
    EXPECT_EQ(recentPaths(), QStringList({one}));
    // The whole log in its order: the list is read again before the refresh, and nothing is sent
    // twice.
    EXPECT_EQ(sandbox_.log().methods(), QStringList({"repo.open", "repo.list"}) + kRefreshMethods);
    for (const QString& method : kRefreshMethods) {
        EXPECT_EQ(sent(method).last().params().value("repositoryId", ""), first.id.toStdString())
            << method.toStdString();
    }
    EXPECT_TRUE(access().watcher());
    ASSERT_TRUE(model().status());
    const QList<Branch> firstBranches = model().branches();

    // Another one shows its name at once and nothing of the first one while it loads.
    EXPECT_FALSE(model().repoLoading());
    // With the status held back, the open cannot finish, and the model can be examined between the
    // answer to repo.open and the first data.
    sandbox_.hold("repo.status");
    // The first open has already asked for a status, so the wait needs a count to compare with.
    const qsizetype statuses = sent("repo.status").size();
    auto opening = model().open(two);
    ASSERT_TRUE(waitUntil([&] { return sent("repo.status").size() > statuses; }));
    EXPECT_EQ(model().repo()->name, "dos");
    EXPECT_TRUE(model().repoLoading());
    EXPECT_FALSE(model().status());
    EXPECT_TRUE(model().branches().isEmpty());
    // Shows that the first repository did have branches; otherwise the empty list above would
    // prove nothing.
    EXPECT_NE(model().branches(), firstBranches);
    EXPECT_TRUE(model().history().isEmpty());
    // The model counts as working through the whole open, the refresh included.
    EXPECT_TRUE(model().working());
    sandbox_.release();
    runTask(std::move(opening));
    EXPECT_FALSE(model().repoLoading());
    EXPECT_EQ(model().status()->branch, std::optional<QString>("otra"));
    EXPECT_EQ(recentPaths(), QStringList({two, one}));  // sorted: "dos", "uno"

    // The open one again is selected anew.
    const RepoWatcher* watcher = access().watcher();
    // Plants an entry, without a value but with a key, so that its disappearance shows that
    // reopening resets the remote health.
    access().setRemoteHealthEntry("origin", std::nullopt);
    model().setScreen(Screen::Changes);
    QSignalSpy history(&model(), &AppModel::historyChanged);
    runTask(model().open(two));
    EXPECT_NE(access().watcher(), watcher);
    EXPECT_TRUE(model().remoteHealth().isEmpty());
    EXPECT_EQ(history.count(), 2) << "emptied, then read again";
    EXPECT_EQ(model().screen(), Screen::Home);

    // A failed open shows the engine's message and changes nothing.
    const RepoInfo open = *model().repo();
    // Compared by address below: a failed open must leave the running watcher itself in place, not
    // a new one for the same folder.
    watcher = access().watcher();
    runTask(model().open(sandbox_.root() + "/no-existe"));
    ASSERT_TRUE(model().error());
    EXPECT_EQ(model().repo(), std::optional(open));
    EXPECT_EQ(access().watcher(), watcher);
    // The flag must be lowered after a failure too, since refreshStatus sends nothing while it is
    // set.
    EXPECT_FALSE(model().working());
}

TEST_F(Repositories, InitCreatesAndOpensARepository) {
    startModel();
    const QString folder = sandbox_.folder("nuevo");
    runTask(model().initRepo(folder));
    ASSERT_TRUE(model().repo()) << (model().error() ? model().error()->message.toStdString() : "");
    EXPECT_EQ(model().repo()->path, folder);
    EXPECT_TRUE(QFileInfo(folder + "/.git").isDir());
    ASSERT_TRUE(model().status());
    // The status can be read before there is a commit; its head is then absent, not an empty id.
    EXPECT_FALSE(model().status()->head) << "no commit yet";

    // The second attempt fails, but the repository opened by the first stays selected.
    runTask(model().initRepo(folder));
    ASSERT_TRUE(model().error()) << "already a repository";
    EXPECT_EQ(model().repo()->path, folder);
}

TEST_F(Repositories, ACloneRunsUnderACancellableBannerMovedByItsProgress) {
    const QString bare = makeBare();
    // The engine has to create this folder; a cancelled or failed clone must not leave it behind.
    const QString dest = sandbox_.root() + "/work/copia";
    model_.emplace();
    // The progress handler comes with the start.
    runTask(model().start());

    // Keeps back the answer that ends the clone, while the progress still comes through, so the
    // banner can be watched for as long as needed.
    sandbox_.hold("repo.clone");
    auto cloning = model().clone("file://" + bare, dest);
    ASSERT_TRUE(waitUntil([&] { return !sent("repo.clone").isEmpty(); }));
    const auto request = sent("repo.clone").first();
    EXPECT_EQ(request.params(),
              Json({{"url", ("file://" + bare).toStdString()}, {"path", dest.toStdString()}}));
    ASSERT_TRUE(model().progress());
    // The banner carries the id of the request that started the clone; it is the same id that a
    // cancel sends as operationId.
    EXPECT_EQ(model().progress()->opId, request.id());
    EXPECT_EQ(model().progress()->title, "Clonando repositorio");
    EXPECT_TRUE(model().progress()->cancellable);
    EXPECT_TRUE(model().announcer().texts().contains("Clonando repositorio"));
    ASSERT_TRUE(waitUntil([&] { return !model().progress()->stage.isEmpty(); }))
        << "the engine's progress moves the banner";

    sandbox_.release();
    runTask(std::move(cloning));
    EXPECT_FALSE(model().progress());
    EXPECT_FALSE(model().error());
    ASSERT_TRUE(model().repo());
    // A finished clone is opened as well, without a further call.
    EXPECT_EQ(model().repo()->path, dest);
    EXPECT_TRUE(QFileInfo::exists(dest + "/a.txt"));
}

TEST_F(Repositories, ACancelledCloneShowsNothingAndLeavesNothing) {
    // An ssh transport that never answers keeps the clone running until it is cancelled.
    const QString hang = sandbox_.root() + "/hang.sh";
    // Serves as the signal that git has reached the transport: the script creates this file before
    // it goes to sleep.
    const QString started = sandbox_.root() + "/ssh-started";
    // exec replaces the shell by sleep, so one process is left to end and no child can outlive the
    // shell.
    sandbox_.writeFile(hang, ("#!/bin/sh\ntouch '" + started + "'\nexec sleep 600\n").toUtf8());
    // Sets the permissions as a whole. The shell has to read the script as well as the system has
    // to execute it.
    QFile::setPermissions(hang, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    sandbox_.setEnvironment("GIT_SSH_COMMAND", hang.toUtf8());
    // Open beforehand, to show that a cancelled clone leaves the current repository selected.
    const QString root = sandbox_.makeRepository("uno", {{"a.txt", "uno\n"}});
    startModel();
    runTask(model().open(root));
    const RepoInfo open = *model().repo();

    const QString dest = sandbox_.root() + "/work/clon";
    // The host in this address is not contacted, because git runs the script in place of ssh.
    auto cloning = model().clone("ssh://x/y", dest);
    // Cancelled once the transport runs, so that the engine knows the operation.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(started); }));
    ASSERT_TRUE(model().progress());
    model().cancelProgress();
    // The clone's task must come to its end after the cancel, although the transport itself would
    // sleep for ten minutes.
    runTask(std::move(cloning));

    const auto cancels = sent("operation.cancel");
    ASSERT_EQ(cancels.size(), 1);
    // The operation to cancel is named by the id of the repo.clone request.
    EXPECT_EQ(cancels.first().params(),
              Json({{"operationId", sent("repo.clone").first().id().toStdString()}}));
    EXPECT_FALSE(model().error());
    EXPECT_FALSE(model().progress());
    EXPECT_EQ(model().repo(), std::optional(open));
    EXPECT_FALSE(QFileInfo::exists(dest));
}

TEST_F(Repositories, ClosingAndForgettingKeepWhatTheyShould) {
    const QString a = sandbox_.makeRepository("a", {{"a.txt", "a\n"}});
    const QString b = sandbox_.makeRepository("b", {{"b.txt", "b\n"}});
    const QString c = sandbox_.makeRepository("c", {{"c.txt", "c\n"}});
    startModel();

    // Closing with nothing open still empties every list.
    runTask(model().open(a));
    // Takes away the repository but leaves its lists, status and watcher, which gives closeRepo
    // the case of nothing open and much still to clear.
    access().setRepo(std::nullopt);
    access().setRemoteHealthEntry("origin", std::nullopt);
    model().setScreen(Screen::Branches);
    model().closeRepo();
    EXPECT_FALSE(model().repo());
    EXPECT_FALSE(model().status());
    EXPECT_TRUE(model().branches().isEmpty());
    EXPECT_TRUE(model().history().isEmpty());
    EXPECT_TRUE(model().remotes().isEmpty());
    EXPECT_TRUE(model().conflicts().isEmpty());
    EXPECT_TRUE(model().remoteHealth().isEmpty());
    EXPECT_FALSE(access().watcher());
    EXPECT_EQ(model().screen(), Screen::Home);
    EXPECT_EQ(recentPaths(), QStringList({a})) << "the recent list stays";

    // Forgetting the open repository closes it and keeps the screen and the lists.
    runTask(model().open(b));
    // Opening b and then a puts both in the recent list with a open, so forgetting a leaves b
    // behind.
    runTask(model().open(a));
    const RepoInfo infoA = *model().repo();
    // A screen other than Home, since closeRepo returns to Home and forgetting must not.
    model().setScreen(Screen::Settings);
    const QList<Branch> branches = model().branches();
    const QList<GraphRow> history = model().history();
    runTask(model().forget(infoA.id));
    EXPECT_FALSE(model().repo());
    EXPECT_FALSE(model().status());
    EXPECT_FALSE(access().watcher());
    EXPECT_EQ(model().screen(), Screen::Settings);
    // Unlike closeRepo, which empties the lists, forgetting drops the repository, its status and
    // its watcher but leaves the branches and the history.
    EXPECT_EQ(model().branches(), branches);
    EXPECT_EQ(model().history(), history);
    EXPECT_EQ(recentPaths(), QStringList({b}));

    // Forgetting one that is not open changes only the list.
    runTask(model().open(c));
    // The id is looked up in the model's list, so b must still be listed at this point.
    runTask(model().forget(recentId(b)));
    EXPECT_EQ(model().repo()->path, c);
    EXPECT_EQ(recentPaths(), QStringList({c}));

    // Forgetting them all spares the open one, which comes back with the next load.
    runTask(model().open(b));
    runTask(model().open(a));
    ASSERT_EQ(model().recents().size(), 3);
    const qsizetype forgets = sent("repo.forget").size();
    const qsizetype lists = sent("repo.list").size();
    runTask(model().forgetAllRecents());
    // Three are listed and a is open, so b and c make the two requests.
    EXPECT_EQ(sent("repo.forget").size() - forgets, 2);
    EXPECT_EQ(sent("repo.list").size(), lists) << "not reloaded";
    EXPECT_TRUE(model().recents().isEmpty());
    // The model's list was emptied without asking the engine, which still knows a.
    runTask(model().loadRecents());
    EXPECT_EQ(recentPaths(), QStringList({a}));
}

TEST_F(Repositories, OnlyAStoredFalseStopsRemembering) {
    const QString a = sandbox_.makeRepository("a", {{"a.txt", "a\n"}});
    startModel();
    // Known to the engine but not yet to the model, so what the list shows depends on loadRecents
    // alone.
    runTask(model().agent().call(requests::repoOpen(a)));

    struct Case {
        const char* what;
        std::function<void(SettingsFile&)> store;
        // Whether the engine is asked for the list; if not, the list must end up empty.
        bool asks;
    };
    const QList<Case> cases = {
        {"stored false", [](SettingsFile& s) { s.write("rememberRecents", false); }, false},
        {"stored as a text", [](SettingsFile& s) { s.write("rememberRecents", QString("no")); },
         true},
        {"stored true", [](SettingsFile& s) { s.write("rememberRecents", true); }, true},
        {"absent", [](SettingsFile& s) { s.remove("rememberRecents"); }, true},
    };
    for (const Case& c : cases) {
        // Each case overwrites or removes the value stored by the one before; the last one shows
        // the behaviour without a stored value.
        c.store(model().settings());
        const qsizetype lists = sent("repo.list").size();
        runTask(model().loadRecents());
        EXPECT_EQ(sent("repo.list").size() - lists, c.asks ? 1 : 0) << c.what;
        EXPECT_EQ(recentPaths(), c.asks ? QStringList({a}) : QStringList()) << c.what;
        // The flag says that loading is over, not that the engine was asked: it is set even where
        // nothing was sent.
        EXPECT_TRUE(model().recentsLoaded()) << c.what;
    }
}

TEST_F(Repositories, SummariesSkipMissingFoldersAndMayBeCancelled) {
    const QString kept = sandbox_.makeRepository("queda", {{"a.txt", "a\n"}});
    const QString gone = sandbox_.makeRepository("ida", {{"b.txt", "b\n"}});
    startModel();
    runTask(model().open(kept));
    runTask(model().open(gone));
    ASSERT_EQ(recentPaths(), QStringList({gone, kept}));  // sorted: "ida", "queda"
    // Taken while both are listed; the checks below need it to tell the requests and the entry of
    // the kept repository.
    const QString keptId = recentId(kept);
    // Closing drops the watcher, so removing the folder sets off no refresh that would disturb the
    // request count.
    model().closeRepo();
    ASSERT_TRUE(QDir(gone).removeRecursively());
    // Whether a folder exists comes with the list, so the model learns of the removal by loading
    // it again.
    runTask(model().loadRecents());
    ASSERT_EQ(model().recents().size(), 2);
    for (const RecentRepo& recent : model().recents())
        EXPECT_EQ(recent.exists, recent.path == kept) << recent.path.toStdString();

    const qsizetype before = sandbox_.log().requests().size();
    runTask(model().loadSummaries());
    // Just the requests sent by loadSummaries. Their order is checked too: status, newest commit,
    // remotes.
    const auto asked = sandbox_.log().requests().mid(before);
    ASSERT_EQ(asked.size(), 3) << "one set, for the folder that exists";
    EXPECT_EQ(asked[0].method(), "repo.status");
    EXPECT_EQ(asked[0].params(), Json({{"repositoryId", keptId.toStdString()}}));
    EXPECT_EQ(asked[1].method(), "history.log");
    // One commit is enough for the last commit of a summary.
    EXPECT_EQ(asked[1].params(), Json({{"repositoryId", keptId.toStdString()}, {"limit", 1}}));
    EXPECT_EQ(asked[2].method(), "remote.list");
    EXPECT_EQ(asked[2].params(), Json({{"repositoryId", keptId.toStdString()}}));
    // The missing repository gets no entry at all, not an empty one.
    ASSERT_EQ(model().summaries().keys(), QStringList({keptId}));
    EXPECT_TRUE(model().summaries()[keptId].status);
    EXPECT_FALSE(model().summaries()[keptId].hasRemote);
    ASSERT_TRUE(model().summaries()[keptId].lastCommit);
    EXPECT_EQ(model().summaries()[keptId].lastCommit->commit.subject, "Primer commit");

    // A repository without commits: an entry without a last commit.
    const QString empty = sandbox_.folder("vacio");
    sandbox_.git(empty, {"init", "-q", "-b", "main"});
    // Made by git and opened through the agent, so the engine lists it while the model has nothing
    // open.
    runTask(model().agent().call(requests::repoOpen(empty)));
    runTask(model().loadRecents());
    runTask(model().loadSummaries());
    const QString emptyId = recentId(empty);
    ASSERT_TRUE(model().summaries().contains(emptyId));
    EXPECT_TRUE(model().summaries()[emptyId].status);
    EXPECT_FALSE(model().summaries()[emptyId].lastCommit);

    // Cancelled while the second repository's status is awaited: that entry is still
    // written, the third is not asked.
    const QString third = sandbox_.makeRepository("tercero", {{"c.txt", "c\n"}});
    runTask(model().agent().call(requests::repoOpen(third)));
    runTask(model().loadRecents());
    // Four are listed, but the folder of one is gone, so an uncancelled run would ask for three.
    // Stopping during the second gives two status requests and two entries.
    ASSERT_EQ(model().recents().size(), 4);
    QSignalSpy entries(&model(), &AppModel::summariesChanged);
    // The second repository's status is held from the moment the first entry is written.
    auto holdSecond = QObject::connect(&model(), &AppModel::summariesChanged,
                                       [&] { sandbox_.hold("repo.status"); });
    TaskCancellation leaving;
    const qsizetype statuses = sent("repo.status").size();
    auto loading = model().loadSummaries(leaving);
    ASSERT_TRUE(waitUntil([&] { return sent("repo.status").size() == statuses + 2; }));
    // Writing the second entry emits the same signal, which would set the hold again after the
    // release.
    QObject::disconnect(holdSecond);
    leaving.cancel();
    sandbox_.release();
    runTask(std::move(loading));
    EXPECT_EQ(entries.count(), 2);
    EXPECT_EQ(sent("repo.status").size(), statuses + 2) << "the third is not asked";
    // The set of the second repository is completed up to its last request; the cancel takes
    // effect between repositories.
    EXPECT_EQ(sandbox_.log().requests().last().method(), "remote.list");
}

// The real engine's answers always decode; a scripted stand-in sends ones that do not.
TEST_F(Repositories, ASummaryAnswerThatDoesNotDecodeIsLoggedAndLeftOut) {
    sandbox_.setEnvironment("LUMVANE_WRAP_AGENT", QByteArray(STUB_AGENT_PATH));
    // repo.list gets a proper answer with an existing folder, since loadSummaries skips missing
    // ones. The other two scripted answers are valid JSON but do not fit: files is a number, and
    // the history row has nothing but a column.
    sandbox_.setEnvironment("STUB_SCRIPT", QByteArray(R"({
          "repo.list": {"lines": ["{\"id\":$ID,\"jsonrpc\":\"2.0\",\"result\":[{\"id\":\"00000000000000aa\",\"name\":\"uno\",\"path\":\"/tmp/uno\",\"lastOpened\":1,\"exists\":true}]}"]},
          "repo.status": {"lines": ["{\"id\":$ID,\"jsonrpc\":\"2.0\",\"result\":{\"files\":7}}"]},
          "history.log": {"lines": ["{\"id\":$ID,\"jsonrpc\":\"2.0\",\"result\":[{\"columna\":1}]}"]}
        })"));
    startModel();
    runTask(model().loadRecents());
    ASSERT_EQ(model().recents().size(), 1);

    ::testing::internal::CaptureStderr();
    runTask(model().loadSummaries());
    const std::string logged = ::testing::internal::GetCapturedStderr();

    ASSERT_TRUE(model().summaries().contains("00000000000000aa")) << "still written";
    EXPECT_FALSE(model().summaries()["00000000000000aa"].status);
    EXPECT_FALSE(model().summaries()["00000000000000aa"].lastCommit);
    // Both lines are required: a status that does not decode must not keep the history from being
    // asked for.
    EXPECT_NE(logged.find("the answer to repo.status does not decode"), std::string::npos)
        << logged;
    EXPECT_NE(logged.find("the answer to history.log does not decode"), std::string::npos)
        << logged;
}

TEST_F(Repositories, ChangesOnDiskRefreshTheOpenRepository) {
    const QString root = sandbox_.makeRepository("uno", {{"f.txt", "uno\n"}});
    startModel();
    runTask(model().open(root));
    // What was read while the watcher's first walk ran is read again once it ends (a quiet
    // time later): the counts below start after that.
    ASSERT_TRUE(waitUntil([&] { return !access().watcher()->walking(); }));
    settle(1s);
    // No answer may be outstanding when the first counts are taken.
    ASSERT_TRUE(allAnswered());

    struct Case {
        const char* what;
        std::function<void()> change;
        qsizetype statuses;  // further "repo.status" requests; 0 also means nothing at all
        bool full;
    };
    const QList<Case> cases = {
        {"a line appended to a file",
         [&] {
             // The file is closed when the lambda ends, so the added line is on disk before the
             // wait begins.
             QFile file(root + "/f.txt");
             ASSERT_TRUE(file.open(QIODevice::Append));
             file.write("x\n");
         },
         1, false},
        {"a write only under .git/objects",
         [&] {
             // Both the new folder and the file in it lie under .git/objects, and neither may
             // cause a request.
             QDir().mkpath(root + "/.git/objects/zz");
             sandbox_.writeFile(root + "/.git/objects/zz/obj", "x");
         },
         0, false},
        {"a folder made after opening", [&] { QDir().mkpath(root + "/nueva"); }, 1, false},
        {"a file written in that folder", [&] { sandbox_.writeFile(root + "/nueva/g.txt", "g\n"); },
         1, false},
    };
    // The order matters: the last case writes into the folder made by the one before and so shows
    // that a folder that appears later is watched too.
    for (const Case& c : cases) {
        // Counted before the change, because the watcher may react as soon as it is made.
        const qsizetype requests = sandbox_.log().requests().size();
        const qsizetype statuses = sent("repo.status").size();
        const qsizetype branches = sent("branch.list").size();
        c.change();
        // Where nothing is expected there is nothing to wait for; the quiet second below is then
        // the whole test.
        if (c.statuses > 0) {
            ASSERT_TRUE(waitUntil([&] { return sent("repo.status").size() > statuses; })) << c.what;
        }
        // Longer than a batch and the quiet time together: nothing more follows.
        settle(1s);
        if (c.statuses == 0) {
            EXPECT_EQ(sandbox_.log().requests().size(), requests) << c.what;
            continue;
        }
        // An exact count, so one change reported in several pieces must still end in a single
        // read.
        EXPECT_EQ(sent("repo.status").size(), statuses + c.statuses) << c.what;
        // An unchanged count of branch.list tells the status-only refresh from a full one.
        EXPECT_EQ(sent("branch.list").size(), branches) << c.what;
    }

    // A branch made and checked out outside the app: a full refresh.
    const qsizetype branches = sent("branch.list").size();
    sandbox_.git(root, {"checkout", "-q", "-b", "feat"});
    ASSERT_TRUE(waitUntil([&] {
        return model().status() && model().status()->branch == std::optional<QString>("feat");
    }));
    // The new status may be stored before the rest of the refresh is sent, so the branch list is
    // awaited separately.
    ASSERT_TRUE(waitUntil([&] { return sent("branch.list").size() > branches; }));
    ASSERT_TRUE(allAnswered());
    // The branch must be listed and marked as current, which takes an answer read after the
    // checkout.
    EXPECT_TRUE(std::any_of(model().branches().begin(), model().branches().end(),
                            [](const Branch& b) { return b.name == "feat" && b.current; }));
}

// A repository on a share that answers each look slowly opens without holding the thread, and
// what changes there while the watcher still walks its folders is read once the walk is over.
TEST_F(Repositories, ASlowShareOpensFreelyAndIsReadAgainOnceWatched) {
    const QString backing = sandbox_.makeRepository("lejos", {{"a.txt", "uno\n"}});
    // Git needs none of these; fewer folders make a shorter walk.
    for (const char* spare : {"hooks", "info", "branches", "refs/tags"})
        QDir(backing + "/.git/" + QString::fromLatin1(spare)).removeRecursively();
    // Shows the backing repository under a second path where looks are slow, while the test can
    // still write to the backing folder directly.
    testing::SlowFolder slow(backing, sandbox_.root() + "/red", testing::kSlowLook);
    // Where the slow folder cannot be set up, the test is skipped with the reason given.
    if (!slow.unavailable().isEmpty()) GTEST_SKIP() << slow.unavailable().toStdString();
    startModel();

    // Measures from before the open to the end of the test, so the walk and the second read count
    // as well.
    testing::StallMeter meter;
    runTask(model().open(slow.path()));
    ASSERT_TRUE(model().repo()) << (model().error() ? model().error()->message.toStdString() : "");
    ASSERT_TRUE(model().status());
    ASSERT_TRUE(access().watcher());
    // The file below has to appear while the walk is still running; after it, the test would no
    // longer cover what the first read missed.
    EXPECT_TRUE(access().watcher()->walking()) << "the walk outlasts the first read";

    // Written behind the share's back, where no watch sees it: only a second read finds it.
    sandbox_.writeFile(backing + "/nuevo.txt", "x\n");
    // Answers false while there is no status, so it can be polled at any moment of a refresh.
    const auto listed = [&] {
        if (!model().status()) return false;
        for (const FileChange& file : model().status()->files)
            if (file.path == "nuevo.txt") return true;
        return false;
    };
    EXPECT_TRUE(waitUntil([&] { return !access().watcher()->walking() && listed(); }));
    // Recorded in the test report even when the bound is kept, so the measured value can be
    // followed from run to run.
    RecordProperty("longestStallMs", int(meter.longest().count()));
    // A slow look made on this thread would show as a stall, so the bound tells whether that work
    // is done elsewhere.
    EXPECT_LT(meter.longest(), testing::kLookStall) << "the longest stall of the thread";
}

}  // namespace
}  // namespace lumvane::app
