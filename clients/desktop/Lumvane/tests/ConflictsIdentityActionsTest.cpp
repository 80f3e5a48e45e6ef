// An interrupted merge resolved, completed or abandoned through the model, and the global Git
// identity, against the real engine and real merges.
#include <gtest/gtest.h>

#include <QFile>

#include "apptesting/Descendants.h"
#include "apptesting/ModelFixture.h"

namespace lumvane::app {
namespace {

using testing::killDescendant;
using testing::runTask;
using testing::waitUntil;

// Fixture for tests that need a merge stopped by conflicts. The repository is real and the merge
// goes through the model, so startModel() has to run before conflicted(), which opens the
// repository in that model.
class ConflictsIdentity : public ModelTest {
  protected:
    // A repository open in the model, stopped in a merge whose `files` all conflict.
    QString conflicted(const QStringList& files) {
        // All files share one base line that both branches then rewrite differently, so git cannot
        // merge any of them by itself.
        QList<std::pair<QString, QByteArray>> base;
        for (const QString& file : files) base.append({file, "base\n"});
        const QString root = sandbox_.makeRepository("uno", base);
        sandbox_.git(root, {"switch", "-q", "-c", "tema"});
        for (const QString& file : files) commitFile(root, file, "ellos\n");
        // Going back to main before the second round of commits makes "nosotros" our side and
        // "ellos" theirs once tema is merged.
        sandbox_.git(root, {"switch", "-q", "main"});
        for (const QString& file : files) commitFile(root, file, "nosotros\n");
        open(root);
        EXPECT_TRUE(runTask(model().merge("tema")));
        EXPECT_TRUE(model().pending());
        // merge() only leaves a preview in pending(); confirming it runs the merge. The check is
        // repeated because a failed EXPECT does not stop the function, and an empty optional must
        // not be dereferenced.
        if (model().pending()) runTask(model().confirm(*model().pending()));
        EXPECT_EQ(model().conflicts(), files);
        // Clears what the stopped merge may have shown, so that a later shown() reports only the
        // test's own calls.
        model().setError(std::nullopt);
        return root;
    }

    std::optional<AgentError> shown() const { return model_->error(); }
};

TEST_F(ConflictsIdentity, WithNothingInConflictNothingIsResolvedOrHandedToTheAssistant) {
    const QString root = sandbox_.makeRepository("uno", {{"a.txt", "base\n"}});
    startModel();
    open(root);
    // Nothing in conflict yet: nothing to send, the refresh still runs.
    runTask(model().resolveEditedConflicts());
    EXPECT_TRUE(sent("conflict.resolve").isEmpty());
    EXPECT_EQ(sent("repo.status").size(), 1);
    EXPECT_FALSE(shown());
    // The engine's refusal shows; the code screen does not take over.
    runTask(model().askClaudeToResolveConflicts());
    ASSERT_TRUE(shown());
    // The request is sent even with no conflicts; the refusal comes from the engine, not from a
    // check in the model.
    EXPECT_EQ(sent("claude.resolveConflicts").first().params(),
              Json({{"repositoryId", model().repo()->id.toStdString()}}));
    EXPECT_FALSE(model().codeChatId());
    EXPECT_EQ(model().screen(), Screen::Home);
    EXPECT_FALSE(model().working());
}

TEST_F(ConflictsIdentity, EditedFilesWithMarkersAreCountedAndAHandFixCompletesTheMerge) {
    startModel();
    const QString root = conflicted({"a.txt"});
    EXPECT_EQ(model().screen(), Screen::Conflicts);

    const auto versions = runTask(model().conflictVersions("a.txt"));
    ASSERT_TRUE(versions);
    EXPECT_EQ(versions->ours, "nosotros\n");
    EXPECT_EQ(versions->theirs, "ellos\n");
    // A path that is not in conflict gives an empty result and sets the error, which has to be
    // cleared before the next step can be judged.
    EXPECT_FALSE(runTask(model().conflictVersions("otro.txt")));
    ASSERT_TRUE(shown()) << "an engine refusal shows";
    model().setError(std::nullopt);

    // a.txt still holds the markers git wrote. The call gives no verdict here, so the outcome is
    // read from the error, whose count is 1 for this single file.
    runTask(model().resolveEditedConflicts());
    ASSERT_TRUE(shown());
    EXPECT_EQ(*shown(), (AgentError{"INVALID_PARAMS",
                                    "1 archivo(s) aún tienen marcadores de conflicto. Ábrelos con "
                                    "«Resolver».",
                                    std::nullopt}));
    // Completing is refused while a file is unresolved, and the merge stays open, so the fix below
    // can still finish it.
    EXPECT_FALSE(runTask(model().completeMerge()));
    ASSERT_TRUE(shown());
    EXPECT_EQ(shown()->kind, "CONFLICT");
    EXPECT_EQ(shown()->message, "Quedan 1 archivo(s) con conflictos.");

    model().setError(std::nullopt);
    // Overwriting the working copy without markers is all a hand fix takes; the same call that
    // refused the file now accepts it.
    sandbox_.writeFile(root + "/a.txt", "juntos\n");
    runTask(model().resolveEditedConflicts());
    EXPECT_FALSE(shown()) << shown()->message.toStdString();
    EXPECT_TRUE(model().conflicts().isEmpty());
    EXPECT_TRUE(runTask(model().completeMerge()));
    EXPECT_FALSE(shown());
    EXPECT_EQ(model().status()->state, RepoState::Clean);
    EXPECT_TRUE(model().status()->files.isEmpty());
    // rev-list --parents prints the commit followed by its parents, so a merge of two branches
    // gives 1 + 2 = 3 words, while an ordinary commit would give 2.
    EXPECT_EQ(sandbox_.git(root, {"rev-list", "--parents", "-n", "1", "HEAD"}).split(' ').size(), 3)
        << "a merge commit";
}

TEST_F(ConflictsIdentity, ResolveSendsTheChosenVersionAndAnswersWhetherItWasTaken) {
    startModel();
    const QString root = conflicted({"a.txt", "b.txt"});
    struct Case {
        const char* path;
        const char* strategy;
        std::optional<QString> content;
        bool taken;
        Json resolution;
    };
    // The cases share one merge and their order matters: a.txt is taken, b.txt is refused because
    // the content still has markers, and so it is still in conflict when the third case sends
    // "hecho\n". Without content, as in the first case, the resolution carries no such key at all.
    const Case cases[] = {
        {"a.txt", "ours", std::nullopt, true, {{"strategy", "ours"}}},
        {"b.txt",
         "content",
         "<<<<<<< HEAD\nx\n=======\ny\n>>>>>>> tema\n",
         false,
         {{"strategy", "content"}, {"content", "<<<<<<< HEAD\nx\n=======\ny\n>>>>>>> tema\n"}}},
        {"b.txt", "content", "hecho\n", true, {{"strategy", "content"}, {"content", "hecho\n"}}},
    };
    for (const Case& c : cases) {
        // Needed for the check at the end of the loop, which treats an error as the sign of a
        // refusal; one left by the previous case would spoil it.
        model().setError(std::nullopt);
        EXPECT_EQ(runTask(model().resolve(c.path, c.strategy, c.content)), c.taken) << c.path;
        EXPECT_EQ(sent("conflict.resolve").last().params().value("resolution", Json()),
                  c.resolution)
            << c.path;
        EXPECT_EQ(bool(shown()), !c.taken) << c.path;
    }
    EXPECT_EQ(shown(), std::nullopt);
    EXPECT_TRUE(model().conflicts().isEmpty());

    // Both files are resolved but nothing is committed yet, so the merge can still be abandoned
    // and HEAD remains main's own commit.
    EXPECT_TRUE(runTask(model().abortMerge()));
    EXPECT_EQ(model().status()->state, RepoState::Clean);
    EXPECT_EQ(sandbox_.git(root, {"show", "HEAD:a.txt"}), "nosotros\n");
}

TEST_F(ConflictsIdentity, AFailureOtherThanMarkersStopsTheRemainingFiles) {
    // git refuses to stage b.txt; everything else reaches the real git. Paths to
    // stage arrive on standard input, NUL-separated.
    const QString wrapper = sandbox_.root() + "/git.sh";
    // Standard input can be read only once, so the script saves the path list to a temporary file,
    // searches it for b.txt as a whole line, and then feeds the same list to the real git. On a
    // match it exits with 128 before git runs.
    sandbox_.writeFile(
        wrapper,
        "#!/bin/sh\n"
        "case \" $* \" in *\" add \"*\"--pathspec-from-file=- \"*)\n"
        "  paths=$(mktemp); cat > \"$paths\"\n"
        "  if tr '\\000' '\\n' < \"$paths\" | grep -qx 'b.txt'; then\n"
        "    rm -f \"$paths\"; echo 'fatal: b.txt no se deja' >&2; exit 128\n"
        "  fi\n"
        "  /usr/bin/git \"$@\" < \"$paths\"; status=$?; rm -f \"$paths\"; exit $status;;\n"
        "esac\n"
        "exec /usr/bin/git \"$@\"\n");
    QFile::setPermissions(wrapper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Set before startModel(), so that the wrapper is already in the environment when the model
    // starts.
    sandbox_.setEnvironment("LUMVANE_GIT", wrapper.toUtf8());
    startModel();
    const QString root = conflicted({"a.txt", "b.txt", "c.txt"});
    // One file for each outcome: a.txt keeps its markers and is counted, b.txt is fixed but git
    // refuses it, and c.txt is fixed but never reached.
    sandbox_.writeFile(root + "/b.txt", "arreglado\n");
    sandbox_.writeFile(root + "/c.txt", "arreglado\n");

    QList<AgentError> errors;
    // Both errors appear during one call and the second replaces the first, so they are recorded
    // as they change; shown() would give only the last. Changes that clear the error are skipped.
    QObject::connect(&model(), &AppModel::errorChanged, [&] {
        if (model().error()) errors.append(*model().error());
    });
    runTask(model().resolveEditedConflicts());
    QStringList paths;
    for (const auto& request : sent("conflict.resolve"))
        paths.append(QString::fromStdString(request.params().value("path", "")));
    EXPECT_EQ(paths, QStringList({"a.txt", "b.txt"})) << "c.txt is not sent";
    ASSERT_EQ(errors.size(), 2);
    EXPECT_EQ(errors[0].kind, "GIT_FAILED");
    // The count of files with markers replaces the failure once the runner is done.
    EXPECT_EQ(errors[1].message,
              "1 archivo(s) aún tienen marcadores de conflicto. Ábrelos con «Resolver».");
    EXPECT_EQ(model().conflicts(), QStringList({"a.txt", "b.txt", "c.txt"}));
}

TEST_F(ConflictsIdentity, TheGlobalIdentityIsReadAndWrittenWithoutARepository) {
    const QString root = sandbox_.makeRepository("uno", {{"a.txt", "a\n"}});
    startModel();
    open(root);

    EXPECT_FALSE(runTask(model().setIdentity("", "ana@example.com")));
    ASSERT_TRUE(shown());
    EXPECT_EQ(shown()->message, "Indica un nombre y un correo válidos.");
    model().setError(std::nullopt);
    // The spaces around the name are trimmed on the way: " Ana " is read back as "Ana".
    EXPECT_TRUE(runTask(model().setIdentity(" Ana ", "ana@example.com")));
    const auto identity = runTask(model().identity());
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->name, "Ana");
    EXPECT_EQ(identity->email, "ana@example.com");
    // Neither request may name a repository, although one is open; that is what makes the identity
    // the global one.
    for (const QString& method : QStringList{"git.identity.get", "git.identity.set"}) {
        for (const auto& request : sent(method))
            EXPECT_FALSE(request.params().contains("repositoryId")) << method.toStdString();
    }
    EXPECT_TRUE(sent("repo.status").isEmpty()) << "no refresh";

    // While the engine is being started again the identity is simply unknown.
    const auto pids = sandbox_.log().enginePids();
    ASSERT_FALSE(pids.isEmpty());
    ASSERT_TRUE(killDescendant(pids.last()));
    // The death of the process is noticed through the event loop, so the test waits for it;
    // otherwise identity() could be called while the model still counts the engine as running.
    ASSERT_TRUE(waitUntil([&] { return !model().agent().isRunning(); }));
    EXPECT_FALSE(runTask(model().identity()));
    EXPECT_FALSE(shown());
}

}  // namespace
}  // namespace lumvane::app
