// Runs against the real engine program when the build has it: every answer the app decodes
// comes from real repositories, so a key the engine renames or retypes fails here.
#include <gtest/gtest.h>

#ifndef LUMVANE_AGENT_BINARY

// Builds without the engine report one skipped test with its reason, so the missing coverage shows
// up in the results.
TEST(RealAgent, NeedsTheEngineProgram) {
    GTEST_SKIP() << "this build has no lumvane-agent";
}

#else

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>

#include "Lumvane/Agent/AccountAiRequests.h"
#include "Lumvane/Agent/AgentClient.h"
#include "Lumvane/Agent/BranchRemoteRequests.h"
#include "Lumvane/Agent/RepositoryRequests.h"
#include "TestSupport.h"
#include "testing/fake_github.h"
#include "testing/fake_service.h"

namespace lumvane::app {
namespace {

using testing::runTask;

// One engine in a private home, so that the global Git identity it reads and writes is the
// test's own; the repositories live in a temporary folder.
class RealAgent : public ::testing::Test {
  protected:
    // Git reads XDG_CONFIG_HOME as well as HOME, so an inherited value could still lead to the
    // user's own settings; both are redirected. The third variable turns off the system-wide
    // configuration. The rest of the environment is inherited, which keeps git on the PATH.
    RealAgent() {
        environment_.insert("HOME", home_.path());
        environment_.insert("XDG_CONFIG_HOME", QDir(home_.path()).filePath(".config"));
        environment_.insert("GIT_CONFIG_NOSYSTEM", "1");
    }

    // Starts the engine with the private environment plus the extra variables. The extras go into
    // a copy, so the git commands run by the test do not see them. Until this has been called
    // client_ is null, and no request can be made.
    void startEngine(const QList<std::pair<QString, QString> >& extra = {}) {
        QProcessEnvironment environment = environment_;
        for (const auto& [name, value] : extra) environment.insert(name, value);
        client_ = std::make_unique<AgentClient>(
            AgentClientOptions{.executable = QString(LUMVANE_AGENT_BINARY),
                               .dataDirectory = dataDirectory_.path(),
                               .environment = environment});
        // start() gives back something only when it fails, so an empty result is success.
        ASSERT_FALSE(client_->start());
    }

    // Returns a folder below the temporary root, creating it when needed; a second call with the
    // same name gives the same folder. The root is resolved first, because a temporary path may
    // contain symbolic links and the engine's path is later compared with this one as text.
    QString folder(const QString& name) const {
        const QString path = QDir(QDir(root_.path()).canonicalPath()).filePath(name);
        QDir().mkpath(path);
        return path;
    }

    // Runs git and waits for it. The author is passed for this one command, so nothing is written
    // to the global configuration and the identity test can still find it unset. A failed
    // assertion leaves only this helper, not the test.
    void git(const QString& where, const QStringList& arguments) const {
        QProcess process;
        process.setProcessEnvironment(environment_);
        process.setWorkingDirectory(where);
        process.start("git", QStringList{"-c", "user.name=Ana", "-c", "user.email=ana@example.org",
                                         "-c", "init.defaultBranch=main"} +
                                 arguments);
        ASSERT_TRUE(process.waitForFinished());
        ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    }

    // Replaces any earlier content. The file is closed when the function returns, so a following
    // git command sees all of it. The folder must already exist.
    void writeFile(const QString& path, const QByteArray& content) const {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // A repository with a first commit of `files`, opened in the engine.
    QString openNewRepository(const QString& name,
                              const QList<std::pair<QString, QByteArray> >& files) {
        const QString root = folder(name);
        // The branch is named outright, because the tests refer to main and git's default may
        // differ.
        git(root, {"init", "-q", "-b", "main"});
        for (const auto& [path, content] : files) writeFile(root + "/" + path, content);
        git(root, {"add", "-A"});
        git(root, {"commit", "-q", "-m", "Primer commit"});
        // From here on inRepository sends its requests to this repository.
        repositoryId_ = succeeded(requests::repoOpen(root)).id;
        return root;
    }

    // The answer of a request that must succeed; the test fails when it does not.
    template <class T>
    T succeeded(EngineRequest<T> request) {
        // The name is copied first because the request is moved into the call below.
        const QString method = request.method;
        CallResult<T> result = runTask(client_->call(std::move(request)));
        if (result.ok()) return std::move(result).value();
        // The failure is recorded without stopping the test, and a default value is returned.
        // Callers therefore assert what they need before they look inside the answer.
        ADD_FAILURE() << method.toStdString() << ": " << describe(result.error()).toStdString();
        return T{};
    }

    // The application model's wrapper adds the open repository to these requests.
    template <class T>
    T inRepository(EngineRequest<T> request) {
        // The id is filled in at the moment of the call, so a repository must have been opened
        // before. The request is taken by value, so the addition stays local.
        request.params["repositoryId"] = jsonText(repositoryId_);
        return succeeded(std::move(request));
    }

    // The folders are declared before client_ and so are destroyed after it: the client goes while
    // its home and data folders still exist.
    QTemporaryDir home_;
    QTemporaryDir dataDirectory_;
    QTemporaryDir root_;
    QProcessEnvironment environment_ = QProcessEnvironment::systemEnvironment();
    std::unique_ptr<AgentClient> client_;
    QString repositoryId_;
};

// The result points into the list, so the list must outlive it and stay unchanged. It is null when
// nothing matches.
template <class T, class Predicate>
const T* findIn(const QList<T>& items, Predicate predicate) {
    auto it = std::find_if(items.begin(), items.end(), predicate);
    return it == items.end() ? nullptr : &*it;
}

const FileChange* fileAt(const RepoStatus& status, const QString& path) {
    return findIn(status.files, [&](const FileChange& file) { return file.path == path; });
}

TEST_F(RealAgent, OpensARepositoryAndDecodesItsState) {
    startEngine();
    const QString root = folder("repo");
    git(root, {"init", "-q", "-b", "main"});
    writeFile(root + "/notas.txt", "uno\ndos\n");
    git(root, {"add", "notas.txt"});
    git(root, {"commit", "-q", "-m", "Primer commit"});
    // Changing the second of two lines without staging gives the one addition and one deletion
    // checked at the end. Together with the new file that makes two entries in the status.
    writeFile(root + "/notas.txt", "uno\ntres\n");
    writeFile(root + "/nuevo.txt", "hola\n");

    const auto hello = succeeded(requests::agentHello());
    ASSERT_TRUE(hello.has_value());
    EXPECT_EQ(hello->apiVersion, 3);
    EXPECT_TRUE(hello->git.available);

    // The repository is opened here rather than through openNewRepository so that the answer
    // itself can be checked.
    const RepoInfo opened = succeeded(requests::repoOpen(root));
    repositoryId_ = opened.id;
    EXPECT_EQ(opened.path, root);

    const RepoStatus status = inRepository(requests::repoStatus());
    EXPECT_EQ(status.branch, QString("main"));
    // The repository has no remote, so its branch has nothing to be compared with.
    EXPECT_EQ(status.sync, SyncState::NoUpstream);
    ASSERT_EQ(status.files.size(), 2);

    const QList<GraphRow> history = inRepository(requests::historyLog());
    ASSERT_EQ(history.size(), 1);
    EXPECT_EQ(history[0].commit.subject, "Primer commit");
    EXPECT_EQ(status.head, history[0].commit.sha);

    const QList<Branch> branches = inRepository(requests::branchList());
    ASSERT_EQ(branches.size(), 1);
    // The prefix keeps local and remote branches apart: "l/" here, and "r/" for origin/main in the
    // clone test.
    EXPECT_EQ(branches[0].identity(), "l/main");
    EXPECT_TRUE(branches[0].current);

    EXPECT_TRUE(inRepository(requests::remoteList()).isEmpty());

    // The false asks for the unstaged change; the clone test passes true for a file whose change
    // is staged.
    const auto diff = inRepository(requests::changesDiff("notas.txt", false));
    ASSERT_TRUE(diff.has_value());
    EXPECT_EQ(diff->additions, 1);
    EXPECT_EQ(diff->deletions, 1);
}

// A clone that is ahead of and behind its upstream, with a merge in its history and every
// kind of working-tree change.
TEST_F(RealAgent, CloneWithUpstreamMergesAndEveryChangeKind) {
    startEngine();
    const QString origin = folder("origin.git");
    // A bare repository has no checked-out branch, so git accepts the pushes to main.
    git(origin, {"init", "-q", "--bare", "-b", "main"});
    const QString work = folder("trabajo");
    git(work, {"clone", "-q", origin, "."});
    // The files hold their own names, so no two are alike and the later rename of d.txt can be
    // matched with one source only.
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"})
        writeFile(work + "/" + name, QByteArray(name) + "\n");
    git(work, {"add", "-A"});
    git(work, {"commit", "-q", "-m", "Base"});
    // Sets the upstream, against which the counts of commits ahead and behind are taken.
    git(work, {"push", "-q", "-u", "origin", "main"});
    git(work, {"checkout", "-q", "-b", "tema"});
    writeFile(work + "/tema.txt", "tema\n");
    git(work, {"add", "tema.txt"});
    git(work, {"commit", "-q", "-m", "Tema"});
    git(work, {"checkout", "-q", "main"});
    // Main has not moved since the branch was made, so git would just advance it; --no-ff forces a
    // merge commit. Main is then two commits ahead of origin: Tema and the merge.
    git(work, {"merge", "-q", "--no-ff", "--no-edit", "tema"});
    git(work, {"tag", "v1"});
    // The second clone pushes one commit that the first lacks. The fetch below makes that commit
    // known without merging it, so main ends up two ahead and one behind.
    const QString other = folder("otro");
    git(other, {"clone", "-q", origin, "."});
    writeFile(other + "/otro.txt", "otro\n");
    git(other, {"add", "otro.txt"});
    git(other, {"commit", "-q", "-m", "Otro"});
    git(other, {"push", "-q"});
    git(work, {"fetch", "-q"});

    writeFile(work + "/a.txt", "cambiado\n");
    writeFile(work + "/b.txt", "preparado\n");
    git(work, {"add", "b.txt"});
    QFile::remove(work + "/c.txt");
    // git mv records the rename in the index, so it appears as staged, unlike the plain deletion
    // of c.txt above.
    git(work, {"mv", "d.txt", "d2.txt"});
    QFile::remove(work + "/e.txt");
    // Puts a symbolic link where a regular file was, which git reports as a change of type and not
    // of content.
    QFile::link("a.txt", work + "/e.txt");
    writeFile(work + "/nuevo.txt", "nuevo\n");
    git(work, {"add", "nuevo.txt"});
    // The space in the name checks that the path arrives whole and without quotes.
    writeFile(work + "/sin seguir.txt", "suelto\n");

    repositoryId_ = succeeded(requests::repoOpen(work)).id;
    const RepoStatus status = inRepository(requests::repoStatus());
    EXPECT_EQ(status.upstream, QString("origin/main"));
    EXPECT_EQ(status.sync, SyncState::Diverged);
    EXPECT_EQ(status.ahead, 2);
    EXPECT_EQ(status.behind, 1);
    // Clean is about an unfinished operation such as a merge. It holds here even though many files
    // have changed.
    EXPECT_EQ(status.state, RepoState::Clean);
    struct Expected {
        const char* path;
        std::optional<ChangeKind> staged;
        std::optional<ChangeKind> unstaged;
    };
    // Each file has changed on one side only, so the other column must be empty; a change reported
    // on the wrong side or on both fails.
    const Expected expected[] = {
        {"a.txt", std::nullopt, ChangeKind::Modified},
        {"b.txt", ChangeKind::Modified, std::nullopt},
        {"c.txt", std::nullopt, ChangeKind::Deleted},
        {"d2.txt", ChangeKind::Renamed, std::nullopt},
        {"e.txt", std::nullopt, ChangeKind::TypeChanged},
        {"nuevo.txt", ChangeKind::Added, std::nullopt},
        {"sin seguir.txt", std::nullopt, ChangeKind::Untracked},
    };
    for (const Expected& e : expected) {
        const FileChange* file = fileAt(status, e.path);
        ASSERT_NE(file, nullptr) << e.path;
        EXPECT_EQ(file->staged, e.staged) << e.path;
        EXPECT_EQ(file->unstaged, e.unstaged) << e.path;
    }
    // The loop above has already asserted that this entry exists, so the pointer can be used
    // directly.
    EXPECT_EQ(fileAt(status, "d2.txt")->origPath, QString("d.txt"));

    const QList<GraphRow> rows = inRepository(requests::historyLog());
    // The history holds one commit with two parents, the merge made above, so the number of
    // parents is enough to find it.
    const GraphRow* merge =
        findIn(rows, [](const GraphRow& row) { return row.commit.parents.size() == 2; });
    ASSERT_NE(merge, nullptr);
    EXPECT_TRUE(merge->commit.refs.contains("tag: v1"));
    EXPECT_FALSE(merge->lines.isEmpty());
    const auto detail = inRepository(requests::historyCommit(merge->commit.sha));
    ASSERT_TRUE(detail.has_value());
    EXPECT_EQ(detail->commit.parents, merge->commit.parents);
    // The merge is described against its first parent. Main lacked tema.txt before it, so that
    // file is the single addition; compared with the second parent there would be no difference.
    ASSERT_EQ(detail->files.size(), 1);
    EXPECT_EQ(detail->files[0], (CommitFile{"tema.txt", std::nullopt, ChangeKind::Added}));
    // The last row is the oldest commit, which has no parent to compare with, and its diff must
    // still be available.
    EXPECT_TRUE(inRepository(requests::historyDiff(rows.last().commit.sha, "a.txt")).has_value());
    EXPECT_TRUE(inRepository(requests::changesDiff("b.txt", true)).has_value());

    // The requests for recent repositories name the id themselves, so they go through succeeded
    // rather than inRepository.
    const auto recent = succeeded(requests::recentRepoStatus(repositoryId_));
    ASSERT_TRUE(recent.has_value());
    EXPECT_EQ(recent->files, status.files);
    const auto newest = succeeded(requests::recentRepoLastCommit(repositoryId_));
    ASSERT_TRUE(newest.has_value());
    ASSERT_EQ(newest->size(), 1);
    EXPECT_TRUE(newest->at(0).commit.refs.contains("HEAD -> main"));
    const auto recents = succeeded(requests::repoList());
    ASSERT_TRUE(recents.has_value());
    EXPECT_NE(findIn(*recents, [&](const RecentRepo& r) { return r.id == repositoryId_; }),
              nullptr);

    const QList<Branch> branches = inRepository(requests::branchList());
    const Branch* main = findIn(branches, [](const Branch& b) { return b.identity() == "l/main"; });
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->upstream, QString("origin/main"));
    EXPECT_EQ(main->behind, 1);
    EXPECT_NE(findIn(branches, [](const Branch& b) { return b.identity() == "r/origin/main"; }),
              nullptr);

    const QList<Remote> remotes = inRepository(requests::remoteList());
    ASSERT_EQ(remotes.size(), 1);
    EXPECT_EQ(remotes[0], (Remote{"origin", origin, origin}));
    EXPECT_TRUE(succeeded(requests::remoteCheck(repositoryId_, "origin")).connected);
    // folder() creates no-existe but nothing inside it, so the address leads to a repository that
    // is not there.
    inRepository(requests::remoteAdd("roto", folder("no-existe") + "/nada.git"));
    // An unreachable remote is still a successful answer: the failure is reported in its fields
    // and not as a failed request.
    const RemoteCheck broken = succeeded(requests::remoteCheck(repositoryId_, "roto"));
    EXPECT_FALSE(broken.connected);
    EXPECT_TRUE(broken.errorKind && broken.message);

    const OperationPreview push = inRepository(requests::previewPush());
    // The preview refuses the push but still counts the two commits it would send.
    EXPECT_FALSE(push.canProceed) << "the upstream has a commit the branch lacks";
    EXPECT_EQ(push.commitCount, 2);
    EXPECT_FALSE(push.warnings.isEmpty());
    // The preview describes the incoming side: the one commit pushed from the other clone and the
    // file it added.
    const OperationPreview pull = inRepository(requests::previewPull());
    EXPECT_EQ(pull.commits.size(), 1);
    EXPECT_EQ(pull.files, QStringList{"otro.txt"});
    const OperationPreview deletion = inRepository(requests::previewBranchDelete("tema"));
    EXPECT_FALSE(deletion.dataLoss) << "tema is merged";

    // The edit to a.txt was never committed, so discarding it would lose work, which gives the
    // high risk.
    const OperationPreview discard = inRepository(requests::previewDiscard({"a.txt"}));
    EXPECT_TRUE(discard.dataLoss);
    EXPECT_EQ(discard.risk, OperationPreview::Risk::High);
    // The discard carries the token of the preview just made, and so refers to what that preview
    // described.
    const DiscardResult discarded =
        inRepository(requests::changesDiscard({"a.txt"}, discard.token));
    EXPECT_TRUE(discarded.ok);
    EXPECT_TRUE(discarded.backupPath.has_value());
}

// Identity, then a merge that stops on a conflict, resolved and completed.
TEST_F(RealAgent, IdentityAndAConflictFromPreviewToCompletion) {
    startEngine();
    // This has to come before gitIdentitySet, while the private home has no identity. The answer
    // is present, but both its fields are unset.
    const auto unset = succeeded(requests::gitIdentityGet());
    ASSERT_TRUE(unset.has_value());
    EXPECT_FALSE(unset->name || unset->email);
    EXPECT_TRUE(succeeded(requests::gitIdentitySet("Ana", "ana@example.org")).ok);
    const auto identity = succeeded(requests::gitIdentityGet());
    ASSERT_TRUE(identity.has_value());
    EXPECT_EQ(identity->name, QString("Ana"));
    EXPECT_EQ(identity->email, QString("ana@example.org"));

    // Both branches go on to change the one line they share, "base", to different texts, so git
    // cannot combine them.
    const QString root = openNewRepository("conflicto", {{"conf.txt", "base\n"}});
    git(root, {"checkout", "-q", "-b", "lado"});
    writeFile(root + "/conf.txt", "lado\n");
    git(root, {"commit", "-q", "-am", "Lado"});
    git(root, {"checkout", "-q", "main"});
    writeFile(root + "/conf.txt", "main\n");
    git(root, {"commit", "-q", "-am", "Main"});

    // The conflict is known before the merge is made, and the merge below must report the same
    // file.
    const OperationPreview preview = inRepository(requests::previewMerge("lado"));
    EXPECT_EQ(preview.conflicts, QStringList{"conf.txt"});
    EXPECT_EQ(preview.risk, OperationPreview::Risk::Medium);
    const MergeResult merge = inRepository(requests::branchMerge("lado", preview.token));
    // Stopping on a conflict is a successful answer that lists the files, so succeeded() does not
    // fail here.
    EXPECT_EQ(merge.conflicts, QStringList{"conf.txt"});
    ASSERT_TRUE(merge.head.has_value());

    const RepoStatus merging = inRepository(requests::repoStatus());
    EXPECT_EQ(merging.state, RepoState::Merging);
    ASSERT_EQ(merging.files.size(), 1);
    // An unresolved file is reported on the unstaged side, since its resolution is not in the
    // index yet.
    EXPECT_EQ(merging.files[0].unstaged, ChangeKind::Conflicted);
    EXPECT_TRUE((RepoSummary{merging, std::nullopt}.hasConflicts()));
    EXPECT_EQ(inRepository(requests::conflictList()), QStringList{"conf.txt"});

    const auto versions = inRepository(requests::conflictVersions("conf.txt"));
    ASSERT_TRUE(versions.has_value());
    EXPECT_EQ(versions->base, QString("base\n"));
    EXPECT_EQ(versions->ours, QString("main\n"));
    EXPECT_EQ(versions->theirs, QString("lado\n"));
    EXPECT_FALSE(versions->binary);
    ASSERT_EQ(versions->segments.size(), 1);
    // The whole file is in conflict, so one segment covers it. Its middle field is empty even
    // though the base text is given separately above.
    EXPECT_EQ(versions->segments[0], ConflictVersions::Segment(ConflictVersions::Conflict{
                                         "main\n", std::nullopt, "lado\n"}));

    // The text given here takes the place of both sides.
    EXPECT_TRUE(inRepository(requests::conflictResolve("conf.txt", "content", "ambos\n")).ok);
    // Completing is possible now that the only conflict is resolved. The commit it creates must
    // keep both parents, or the merge would be lost from the history.
    const ShaResult completed = inRepository(requests::conflictComplete());
    EXPECT_EQ(inRepository(requests::historyCommit(completed.sha))->commit.parents.size(), 2);

    writeFile(root + "/nuevo.txt", "nuevo\n");
    // The file goes into the index, out and in again. It has to end up staged, because the commit
    // below takes what is in the index.
    EXPECT_TRUE(inRepository(requests::changesStageAll()).ok);
    EXPECT_TRUE(inRepository(requests::changesUnstage({"nuevo.txt"})).ok);
    EXPECT_TRUE(inRepository(requests::changesStage({"nuevo.txt"})).ok);
    const ShaResult committed = inRepository(requests::commitCreate("Añade nuevo"));
    EXPECT_EQ(inRepository(requests::repoStatus()).head, committed.sha);

    // The repository id is not used after this point; the checks below name a folder instead.
    EXPECT_TRUE(succeeded(requests::repoForget(repositoryId_)).has_value());
    // The hidden file must be counted: the expected answer is one entry although an ordinary
    // listing would show none.
    writeFile(folder("vacio") + "/.oculto", "x\n");
    EXPECT_EQ(succeeded(requests::repoInitCheck(folder("vacio"))), (FolderEntries{1, false}));
    // The repository takes its name from the last part of the path, and a folder that already has
    // content can still be initialised.
    EXPECT_EQ(succeeded(requests::repoInit(folder("vacio"))).name, "vacio");
}

// The GitHub account, publishing and AI answers, with the outside services faked on loopback.
TEST_F(RealAgent, AccountPublishingAndAiAnswers) {
    const std::string token = "gho_cuentaDePrueba";
    // The fake knows one token, that of octocat, and hands out the same one when the sign-in asks
    // for it.
    lumvane::testing::FakeGithub github(
        Json{{"tokens", {{token, "octocat"}}},
             {"routes",
              {{"POST /login/oauth/access_token",
                {lumvane::testing::FakeGithub::answer(200, {{"access_token", token}})}}}}});
    QTemporaryDir chatLog;
    lumvane::testing::FakeService chat("chat_service.py",
                                       {QDir(chatLog.path()).filePath("log").toStdString()});
    // The engine gets the addresses of the fakes through its environment, so they must be running
    // before it starts.
    startEngine({{"LUMVANE_GITHUB_WEB", qText(github.web())},
                 {"LUMVANE_GITHUB_API", qText(github.api())},
                 {"LUMVANE_GITHUB_CLIENT_ID", "Iv1.prueba"}});
    succeeded(requests::gitIdentitySet("Ana", "ana@example.org"));
    openNewRepository("proyecto", {{"a.txt", "uno\n"}});

    // No account has been handed over yet, and that is reported as the blocker together with an
    // empty username.
    const auto noAccount = inRepository(requests::remotePublishInfo());
    ASSERT_TRUE(noAccount.has_value());
    EXPECT_EQ(noAccount->blocker, QString("noAccount"));
    EXPECT_FALSE(noAccount->username.has_value());

    // Start comes before wait: the first answer carries the code for the user, the second the
    // finished login.
    const DeviceCode code = succeeded(requests::accountsGithubDeviceStart());
    EXPECT_FALSE(code.userCode.isEmpty());
    EXPECT_FALSE(code.verificationUri.isEmpty());
    const GitHubLogin login = succeeded(requests::accountsGithubDeviceWait());
    EXPECT_EQ(login.username, "octocat");
    EXPECT_EQ(login.token, qText(token));
    EXPECT_EQ(succeeded(requests::accountsVerify(qText(token))).username, "octocat");
    EXPECT_TRUE(
        succeeded(requests::accountsConfigure({{"github", "github.com", "octocat", qText(token)}}))
            .has_value());

    // With the account configured the blocker is gone, and the suggested name is that of the
    // repository's folder.
    const auto ready = inRepository(requests::remotePublishInfo());
    ASSERT_TRUE(ready.has_value());
    EXPECT_EQ(ready->username, QString("octocat"));
    EXPECT_EQ(ready->suggestedName, "proyecto");
    EXPECT_FALSE(ready->blocker.has_value());
    const PublishResult published =
        inRepository(requests::remotePublish("proyecto", "Prueba", true));
    EXPECT_FALSE(published.url.isEmpty());
    EXPECT_FALSE(published.cloneUrl.isEmpty());
    // Publishing has added a remote, so a second attempt is blocked for a different reason than
    // the first.
    EXPECT_EQ(inRepository(requests::remotePublishInfo())->blocker, QString("hasRemote"));
    // An empty list leaves the engine with no accounts.
    EXPECT_TRUE(succeeded(requests::accountsConfigure({})).has_value());

    // Asked before aiConfigure, so this shows the state without settings: there is an answer, but
    // it names no provider.
    const auto unconfigured = succeeded(requests::aiStatus());
    ASSERT_TRUE(unconfigured.has_value());
    EXPECT_FALSE(unconfigured->configured);
    EXPECT_FALSE(unconfigured->provider.has_value());
    // The custom provider takes its address as an argument, which is how the requests reach the
    // local fake rather than an outside service.
    EXPECT_TRUE(succeeded(requests::aiConfigure("custom", "clave", "modelo",
                                                qText(chat.base_url() + "/v1")))
                    .ok);
    EXPECT_EQ(succeeded(requests::aiStatus())->provider, QString("custom"));
    // The fake gives the same fixed sentence to this and the next two requests, so they check that
    // the reply arrives in the right field and not how the question was phrased.
    EXPECT_EQ(succeeded(requests::aiExplain("rebase")).text, "Respuesta del servicio.");
    EXPECT_EQ(succeeded(requests::aiExplainError("fatal", "push")).text, "Respuesta del servicio.");
    // The commit message is asked for with a change staged, so a.txt is altered and added first.
    // folder() returns the repository's existing folder here.
    writeFile(folder("proyecto") + "/a.txt", "dos\n");
    inRepository(requests::changesStageAll());
    EXPECT_EQ(inRepository(requests::aiCommitMessage()).message, "Respuesta del servicio.");
    EXPECT_TRUE(succeeded(requests::aiClear()).has_value());
}

// The engine stops a waiting request when the client cancels it by its id.
TEST_F(RealAgent, CancelStopsAWaitingSignIn) {
    // This scenario sets up the device code but no answer with a token, so the wait has no login
    // to end with.
    lumvane::testing::FakeGithub github(
        Json{{"routes",
              {{"POST /login/device/code",
                {lumvane::testing::FakeGithub::answer(200, {{"device_code", "dc"},
                                                            {"user_code", "U-1"},
                                                            {"verification_uri", "V"},
                                                            {"expires_in", 900},
                                                            {"interval", 5}})}}}}});
    startEngine(
        {{"LUMVANE_GITHUB_WEB", qText(github.web())}, {"LUMVANE_GITHUB_API", qText(github.api())}});
    succeeded(requests::accountsGithubDeviceStart());
    // The test chooses the id itself so that cancel can name the request that is still waiting.
    const QString operationId = newRequestId();
    auto waiting = client_->call(requests::accountsGithubDeviceWait(), operationId);
    // The wait is running once the engine polls for the token; the event loop sends the request.
    ASSERT_TRUE(testing::waitUntil(
        [&] { return !github.requests_to("POST", "/login/oauth/access_token").empty(); }));
    // By now a poll has been seen, so this stops a request in progress and not one that has yet to
    // be sent.
    runTask(client_->cancel(operationId));
    const auto waited = runTask(std::move(waiting));
    ASSERT_FALSE(waited.ok());
    // An error from the engine has to be told from a failure on the client's side: the cast gives
    // null for the latter, and only an engine error has a kind to compare.
    ASSERT_NE(asAgentError(waited.error()), nullptr);
    EXPECT_EQ(asAgentError(waited.error())->kind, "CANCELLED");
}

}  // namespace
}  // namespace lumvane::app

#endif
