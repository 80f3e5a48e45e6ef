// The full and the status-only refresh and the debounce of file-system reports, against the
// real engine and real repositories.
#include <gtest/gtest.h>

#include <QDir>
#include <QSignalSpy>
#include <chrono>
#include <functional>
#include <thread>

#include "Lumvane/Agent/RepositoryRequests.h"
#include "apptesting/ModelFixture.h"

namespace lumvane::app {
namespace {

using namespace std::chrono_literals;
using testing::runTask;
using testing::settle;
using testing::waitUntil;

// Puts a repository into the model, triggers a refresh and judges it from two sides: the requests
// in the engine's log, and the status, lists and error the model holds afterwards. The fixture's
// open selects a repository without refreshing it, so a count of requests after it shows just what
// the refresh sent. Busy flags, banners and empty views are set through access(), without a real
// action behind them. Where answers must come late, the sandbox holds back one method until the
// test has moved on. File-system reports pass through a wait of 250 ms, which those tests outlast
// before they count.
class Refresh : public ModelTest {
  protected:
    // How many requests of each refresh method went out so far.
    QList<qsizetype> counts() const {
        // A snapshot of the log as it is now, so a caller compares two calls to see what was sent
        // in between. The result follows the order of kRefreshMethods, with repo.status at index
        // 0; the escalation test relies on that.
        const auto log = sandbox_.log();
        QList<qsizetype> out;
        for (const QString& method : kRefreshMethods) out.append(log.requests(method).size());
        return out;
    }

    // The message the engine answered to the last request of `method`.
    QString answeredMessage(const QString& method) const {
        const auto log = sandbox_.log();
        const auto requests = log.requests(method);
        // An empty result stands for three cases: the method was not sent, its answer has not
        // come, or the answer is a success. A caller that expects an error must therefore check
        // for a non-empty text first.
        if (requests.isEmpty()) return {};
        const auto answer = log.answerTo(requests.last().id());
        if (!answer || !answer->contains("error")) return {};
        return qText((*answer)["error"].value("message", ""));
    }
};

TEST_F(Refresh, ReadsTheFiveTogetherForTheOpenRepository) {
    const QString root = sandbox_.makeRepository("uno", {{"a.txt", "uno\n"}});
    startModel();
    // Without an open repository the task must still run to its end; it just has nothing to ask
    // for.
    runTask(model().refresh());
    EXPECT_TRUE(sandbox_.log().requests().isEmpty()) << "nothing open, nothing sent";

    const RepoInfo info = open(root);
    runTask(model().refresh());
    const auto log = sandbox_.log();
    for (const QString& method : kRefreshMethods) {
        const auto requests = log.requests(method);
        ASSERT_EQ(requests.size(), 1) << method.toStdString();
        EXPECT_EQ(requests.first().params().value("repositoryId", ""), info.id.toStdString())
            << method.toStdString();
    }
    // Compared as a whole object, so an additional parameter fails as well as a missing or
    // different one.
    EXPECT_EQ(log.requests("history.log").first().params(),
              Json({{"all", true}, {"limit", 300}, {"repositoryId", info.id.toStdString()}}));
    ASSERT_TRUE(model().status());
    EXPECT_EQ(model().status()->branch, std::optional<QString>("main"));
    ASSERT_EQ(model().branches().size(), 1);
    EXPECT_TRUE(model().branches().first().current);
    EXPECT_EQ(model().history().size(), 1);
    EXPECT_TRUE(model().remotes().isEmpty());
    EXPECT_TRUE(model().conflicts().isEmpty());
    EXPECT_FALSE(model().error());
}

TEST_F(Refresh, AFailureStoresNothingAndShowsTheFirstInOrder) {
    // One way to break a repository that is open and already read, with the message that must then
    // be shown and whether the model lets go of the repository.
    struct Case {
        const char* what;
        std::function<void(const QString& root, const RepoInfo&)> breakIt;
        // The shown message: the engine's answer to this method, else this text.
        QString answerOf;
        // May hold %1, which is replaced by the repository's path; empty where answerOf names the
        // source.
        QString message;
        // True if the failure must also drop the repository and its status, instead of just
        // showing an error beside them.
        bool closes;
        QStringList failing{};  // methods whose answer must be an error
    };
    const QList<Case> cases = {
        {"a branch that points at a missing commit makes the branch list fail",
         [this](const QString& root, const RepoInfo&) {
             // Forty hex digits form a valid object name, so the ref itself can be read and the
             // trouble starts when its commit is looked up.
             sandbox_.writeFile(root + "/.git/refs/heads/rota",
                                "0123456789012345678901234567890123456789\n");
         },
         "branch.list",
         "",
         false,
         {"branch.list"}},
        {"a corrupt index makes the status and the conflict list fail",
         [this](const QString& root, const RepoInfo&) {
             // Two of the five requests fail here, and the message shown must be that of
             // repo.status, which comes first.
             sandbox_.writeFile(root + "/.git/index", "no es un índice");
         },
         "repo.status",
         "",
         false,
         {"repo.status", "conflict.list"}},
        {"the folder is gone",
         [](const QString& root, const RepoInfo&) { QDir(root).removeRecursively(); }, "",
         "La carpeta «%1» no existe.", true},
        {"the repository was forgotten while open",
         [this](const QString&, const RepoInfo& info) {
             // Goes straight to the engine, past the model, so that the model still holds a
             // repository whose id the engine no longer knows.
             runTask(model().agent().call(requests::repoForget(info.id)));
         },
         "", "Repositorio desconocido. Ábrelo de nuevo.", true},
    };
    for (const Case& c : cases) {
        // c refers to the element inside the list, so the pointer difference is its index: the
        // cases use repo-0 to repo-3 and none inherits another's damage.
        const QString name = QString("repo-%1").arg(&c - cases.data());
        const QString root = sandbox_.makeRepository(name, {{"a.txt", "uno\n"}});
        // With a commit graph in place the engine starts no background write on opening, which
        // could otherwise recreate folders of a repository the case has just removed.
        sandbox_.git(root, {"commit-graph", "write", "--reachable"});
        // One model serves all the cases; it is started in the first round, once a repository
        // exists.
        if (!model_) startModel();
        const RepoInfo info = open(root);
        // An error left by the case before would otherwise pass for the one this case has to
        // cause.
        model().setError(std::nullopt);
        // A good read first fills the status and the lists, so that there is something a failed
        // refresh could wrongly replace or empty.
        runTask(model().refresh());
        ASSERT_TRUE(model().status()) << c.what;
        const QList<Branch> branchesBefore = model().branches();

        c.breakIt(root, info);
        // The spies start after the good read, so its signals are not counted and zero means that
        // the failed refresh touched neither list.
        QSignalSpy branches(&model(), &AppModel::branchesChanged);
        QSignalSpy history(&model(), &AppModel::historyChanged);
        runTask(model().refresh());

        ASSERT_TRUE(model().error()) << c.what;
        // For the missing folder, %1 becomes the path of repo-2. The text for the forgotten
        // repository has no place marker, and arg returns it unchanged.
        const QString expected =
            c.answerOf.isEmpty() ? QString(c.message).arg(root) : answeredMessage(c.answerOf);
        // answeredMessage gives an empty text if that request did not fail; without this check an
        // empty message in the model would count as a match.
        EXPECT_FALSE(expected.isEmpty()) << c.what;
        for (const QString& method : c.failing)
            EXPECT_FALSE(answeredMessage(method).isEmpty())
                << c.what << ": " << method.toStdString();
        EXPECT_EQ(model().error()->message, expected) << c.what;
        EXPECT_EQ(branches.count(), 0) << c.what;
        EXPECT_EQ(history.count(), 0) << c.what;
        EXPECT_EQ(model().branches(), branchesBefore) << c.what << ": the lists stay";
        EXPECT_EQ(!model().repo(), c.closes) << c.what;
        EXPECT_EQ(!model().status(), c.closes) << c.what;
    }
}

// The real engine's answers always decode; a scripted stand-in sends one that does not.
TEST_F(Refresh, AnAnswerThatDoesNotDecodeIsLoggedAndShowsNothing) {
    // Both variables are set before the model starts, because a process receives its environment
    // when it is launched.
    sandbox_.setEnvironment("LUMVANE_WRAP_AGENT", QByteArray(STUB_AGENT_PATH));
    // The answer is valid JSON-RPC, but files is the number 7 where the status holds a list, so it
    // fails in decoding and not as an engine error.
    sandbox_.setEnvironment(
        "STUB_SCRIPT",
        QByteArray(
            R"({"repo.status": {"lines": ["{\"id\":$ID,\"jsonrpc\":\"2.0\",\"result\":{\"files\":7}}"]}})"));
    startModel();
    // Placed directly into the model, as there is no folder to open and a refresh sends nothing
    // without a repository.
    access().setRepo(RepoInfo{"00000000000000aa", "uno", "/tmp/uno"});

    ::testing::internal::CaptureStderr();
    runTask(model().refresh());
    runTask(model().refreshStatus());
    const std::string logged = ::testing::internal::GetCapturedStderr();

    EXPECT_FALSE(model().error()) << "the first failure in order does not decode: nothing shown";
    EXPECT_FALSE(model().status());
    EXPECT_TRUE(model().repo());
    const std::string line = "the answer to repo.status does not decode: La respuesta del motor";
    const auto first = logged.find(line);
    ASSERT_NE(first, std::string::npos) << logged;
    // Searching on from one character past the first hit finds a second occurrence, since both
    // refreshes ran under the same capture.
    EXPECT_NE(logged.find(line, first + 1), std::string::npos) << "the status-only read too";
}

TEST_F(Refresh, AnswersForARepositoryNoLongerOpenChangeNothing) {
    struct Case {
        const char* what;
        // The method whose answer is kept back until B is open.
        QString held;
        bool removeFirst;  // A's folder goes before the refresh: every answer is NOT_FOUND
    };
    const QList<Case> cases = {
        {"answers that arrive after B was opened", "branch.list", false},
        {"a late NOT_FOUND for A", "repo.status", true},
    };
    for (const Case& c : cases) {
        const qsizetype index = &c - cases.data();
        const QString a = sandbox_.makeRepository(QString("a%1").arg(index), {{"a.txt", "a\n"}});
        const QString b = sandbox_.makeRepository(QString("b%1").arg(index), {{"b.txt", "b\n"}});
        if (!model_) startModel();
        runTask(model().agent().call(requests::repoOpen(b)));
        const RepoInfo infoA = open(a);
        // Starting from nothing, a status, branch or error found at the end can only have come
        // from the late answers for A.
        access().setStatus(std::nullopt);
        access().setBranches({});
        model().setError(std::nullopt);
        if (c.removeFirst) QDir(a).removeRecursively();

        sandbox_.hold(c.held);
        // The log runs on across the cases, so the wait below compares with this count and not
        // with zero.
        const qsizetype heldBefore = sandbox_.log().requests(c.held).size();
        auto refreshA = model().refresh();
        // The request for A must be out before B is opened; otherwise there would be no late
        // answer to ignore.
        ASSERT_TRUE(waitUntil([&] { return sandbox_.log().requests(c.held).size() > heldBefore; }));
        const RepoInfo infoB = open(b);
        sandbox_.release();
        // Runs the refresh of A to its end, so that its late answers have been dealt with before
        // the checks.
        runTask(std::move(refreshA));

        EXPECT_EQ(model().repo(), std::optional<RepoInfo>(infoB)) << c.what;
        EXPECT_FALSE(model().status()) << c.what;
        EXPECT_TRUE(model().branches().isEmpty()) << c.what;
        EXPECT_FALSE(model().error()) << c.what;
        // With equal ids a late answer would belong to the open repository, and the checks above
        // would mean nothing.
        EXPECT_NE(infoA.id, infoB.id);
    }
}

TEST_F(Refresh, StatusOnlyRefreshEscalatesOnANewHeadBranchOrState) {
    const QString root = sandbox_.makeRepository("uno", {{"a.txt", "uno\n"}});
    // Prepares the conflict of the last case: a.txt is "uno" in the common ancestor, "otra" on
    // this branch and later "tercera" on the other.
    sandbox_.git(root, {"checkout", "-q", "-b", "otra"});
    sandbox_.writeFile(root + "/a.txt", "otra\n");
    sandbox_.git(root, {"commit", "-q", "-am", "En otra"});
    sandbox_.git(root, {"checkout", "-q", "main"});
    startModel();
    open(root);

    // Nothing is sent while an action runs or a banner shows.
    access().setWorking(true);
    runTask(model().refreshStatus());
    access().setWorking(false);
    access().setProgress(ProgressInfo{"ID", "Actualizando (fetch)", "", std::nullopt, true});
    runTask(model().refreshStatus());
    access().setProgress(std::nullopt);
    EXPECT_EQ(counts(), (QList<qsizetype>{0, 0, 0, 0, 0}));

    // No stored status: stored, then the full refresh.
    runTask(model().refreshStatus());
    // repo.status goes out twice, once for the status-only read and once within the full refresh
    // that follows; the other four go out once.
    EXPECT_EQ(counts(), (QList<qsizetype>{2, 1, 1, 1, 1}));
    ASSERT_TRUE(model().status());

    // The cases build on one another: each is compared with the status stored by the one before,
    // so their order matters.
    struct Case {
        const char* what;
        std::function<void()> change;
        bool full;
    };
    const QList<Case> cases = {
        {"only the file list changed", [&] { sandbox_.writeFile(root + "/nuevo.txt", "nuevo\n"); },
         false},
        {"a new head",
         [&] {
             // An empty commit moves the head and leaves the files and the branch as they were.
             sandbox_.git(root, {"commit", "-q", "-m", "Dos", "--allow-empty"});
         },
         true},
        {"another branch",
         [&] {
             // The new branch starts at the same commit, so the branch name differs while the head
             // does not.
             sandbox_.git(root, {"checkout", "-q", "-b", "tercera"});
         },
         true},
        {"a merge stopped by a conflict",
         [&] {
             sandbox_.writeFile(root + "/a.txt", "tercera\n");
             sandbox_.git(root, {"commit", "-q", "-am", "En tercera"});
             // A merge that stops at a conflict exits with a non-zero code. That is the wanted
             // outcome, so git is run by hand and its exit code is not looked at.
             QProcess merge;
             merge.setWorkingDirectory(root);
             merge.start("git", {"merge", "-q", "otra"});
             merge.waitForFinished();
         },
         true},
    };
    for (const Case& c : cases) {
        c.change();
        const QList<qsizetype> before = counts();
        QSignalSpy status(&model(), &AppModel::statusChanged);
        runTask(model().refreshStatus());
        const QList<qsizetype> after = counts();
        // Index 0 is repo.status: one more for the status-only read, two more when the full
        // refresh follows. The loop covers the other four methods.
        EXPECT_EQ(after[0], before[0] + (c.full ? 2 : 1)) << c.what;
        for (qsizetype i = 1; i < after.size(); ++i)
            EXPECT_EQ(after[i], before[i] + (c.full ? 1 : 0)) << c.what;
        EXPECT_GE(status.count(), 1) << c.what << ": the new status is stored";
    }
    EXPECT_EQ(model().status()->state, RepoState::Merging);
    // The status-only read does not ask for conflicts, so this list shows that the full refresh
    // also stored what it read.
    EXPECT_EQ(model().conflicts(), QStringList{"a.txt"});
}

TEST_F(Refresh, ReportsAreDebouncedIntoOneRefresh) {
    const QString root = sandbox_.makeRepository("uno", {{"a.txt", "uno\n"}});
    startModel();
    open(root);

    // The reports come 100 ms apart without the event loop running in between, so no wait can
    // end early however busy the machine is.
    model().fileSystemChanged(false);
    std::this_thread::sleep_for(100ms);
    // The one report about git sits between two about the working tree: the last report must not
    // take back the need for a full refresh.
    model().fileSystemChanged(true);
    std::this_thread::sleep_for(100ms);
    model().fileSystemChanged(false);
    const qint64 lastReport = testing::monotonicMs();

    ASSERT_TRUE(waitUntil([&] { return counts() == QList<qsizetype>{1, 1, 1, 1, 1}; }));
    ASSERT_TRUE(allAnswered());
    // Longer than the 250 ms wait, so a second refresh still pending would show in the counts.
    settle(400ms);
    EXPECT_EQ(counts(), (QList<qsizetype>{1, 1, 1, 1, 1})) << "exactly one full refresh";
    // Were the wait measured from the first report, some 200 ms earlier, the request would go out
    // about 50 ms after the last one and miss the bound.
    const qint64 started = sandbox_.log().requests("repo.status").first().atMs;
    // Both times are whole milliseconds; one of rounding is allowed.
    EXPECT_GE(started - lastReport, 249) << "only after the last report's wait";
}

TEST_F(Refresh, AGitReportDuringAnActionIsKeptForTheNextReport) {
    const QString root = sandbox_.makeRepository("uno", {{"a.txt", "uno\n"}});
    startModel();
    open(root);

    access().setWorking(true);
    model().fileSystemChanged(true);
    // Outlasts the 250 ms wait, so the report falls due while the action is still running and has
    // to be remembered beyond that.
    settle(400ms);
    access().setWorking(false);
    EXPECT_EQ(counts(), (QList<qsizetype>{0, 0, 0, 0, 0})) << "no refresh while the action runs";

    // The next report, though only of the working tree, brings the full refresh.
    model().fileSystemChanged(false);
    ASSERT_TRUE(waitUntil([&] { return counts() == QList<qsizetype>{1, 1, 1, 1, 1}; }));

    // Closing within the wait: nothing follows.
    ASSERT_TRUE(allAnswered());
    model().fileSystemChanged(true);
    // The repository stays open here, so the missing refresh is due to this call and not to there
    // being nothing to read.
    access().cancelPendingFileSystemRefresh();
    settle(400ms);
    EXPECT_EQ(counts(), (QList<qsizetype>{1, 1, 1, 1, 1}));
}

}  // namespace
}  // namespace lumvane::app
