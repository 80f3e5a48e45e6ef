// The model's state on its own: first values, the notification rule, the persisted settings
// and the derived values.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "Lumvane/AppModel.h"
#include "apptesting/EventLoop.h"
#include "apptesting/ModelAccess.h"
#include "apptesting/Sandbox.h"

namespace lumvane::app {
namespace {

using testing::Sandbox;

// The sha is constant, so two calls with the same arguments give equal branches. The notification
// test relies on that when it sets the same list twice and expects a single signal.
Branch branch(const char* name, bool current = false, bool remote = false) {
    Branch b;
    b.name = name;
    b.current = current;
    b.remote = remote;
    b.sha = "0123456789abcdef0123456789abcdef01234567";
    return b;
}

// Keeps the order of the list, so comparing the result checks the sorting as well as the contents.
QStringList names(const QList<Branch>& branches) {
    QStringList out;
    for (const Branch& b : branches) out.append(b.name);
    return out;
}

TEST(ModelState, AFreshModelStartsEmptyAndSendsNothing) {
    // Declared before the model, here and in the other tests, so that the sandbox is in place when
    // the model is built and outlives it.
    Sandbox sandbox;
    AppModel model;
    EXPECT_FALSE(model.claudeEnabled());
    EXPECT_EQ(model.claudePath(), "");
    EXPECT_EQ(model.screen(), Screen::Home);
    EXPECT_FALSE(model.repo());
    EXPECT_FALSE(model.status());
    EXPECT_FALSE(model.hello());
    EXPECT_FALSE(model.working());
    EXPECT_FALSE(model.progress());
    EXPECT_FALSE(model.error());
    EXPECT_FALSE(model.pending());
    EXPECT_FALSE(model.recentsLoaded());
    EXPECT_TRUE(model.recents().isEmpty());
    EXPECT_TRUE(model.summaries().isEmpty());
    EXPECT_TRUE(model.branches().isEmpty());
    EXPECT_TRUE(model.remotes().isEmpty());
    EXPECT_TRUE(model.history().isEmpty());
    EXPECT_TRUE(model.conflicts().isEmpty());
    EXPECT_TRUE(model.remoteHealth().isEmpty());
    EXPECT_TRUE(model.claude().chats().isEmpty());
    EXPECT_FALSE(model.agent().isRunning());
    EXPECT_TRUE(model.announcer().texts().isEmpty());
    // No engine was started, so nothing was sent and no settings file was written.
    EXPECT_TRUE(sandbox.log().messages().isEmpty());
    EXPECT_TRUE(sandbox.log().engineArguments().isEmpty());
    EXPECT_FALSE(QFile::exists(model.settings().path()));
}

TEST(ModelState, ReadsTheTwoPersistedSettings) {
    Sandbox sandbox;
    {
        // The inner scope ends the writer's life before the model exists, so the model can only
        // get these values from what was persisted.
        SettingsFile settings;
        ASSERT_TRUE(settings.write("claudeEnabled", true));
        ASSERT_TRUE(settings.write("claudePath", QString("/opt/claude/bin/claude")));
    }
    AppModel model;
    EXPECT_TRUE(model.claudeEnabled());
    EXPECT_EQ(model.claudePath(), "/opt/claude/bin/claude");
}

TEST(ModelState, NotifiesOnlyAsTheRuleSays) {
    Sandbox sandbox;
    AppModel model;
    AppModelTestAccess access(model);

    // A Bool set to its current value is written again but notifies nobody.
    QSignalSpy enabled(&model, &AppModel::claudeEnabledChanged);
    access.setClaudeEnabled(false);
    EXPECT_EQ(enabled.count(), 0);
    // False is also the value of a fresh model, so the getter could not show that anything was
    // written. The stored optional can: it holds false, where a missing key would give an empty
    // one.
    EXPECT_EQ(model.settings().readBool("claudeEnabled").get(), std::optional<bool>(false));
    access.setClaudeEnabled(true);
    EXPECT_EQ(enabled.count(), 1);
    EXPECT_EQ(model.settings().readBool("claudeEnabled").get(), std::optional<bool>(true));

    // An empty path is stored as an empty text, not removed.
    QSignalSpy path(&model, &AppModel::claudePathChanged);
    // The path of a fresh model is already empty, so this is an assignment of the current value:
    // no signal, but a write.
    model.setClaudePath("");
    EXPECT_EQ(path.count(), 0);
    EXPECT_EQ(model.settings().readText("claudePath").get(), std::optional<QString>(""));

    QSignalSpy screen(&model, &AppModel::screenChanged);
    // Home is the first screen, so only the move to History counts. The spies add up over the
    // test, and each expected count includes the earlier assignments.
    model.setScreen(Screen::Home);
    EXPECT_EQ(screen.count(), 0);
    model.setScreen(Screen::History);
    EXPECT_EQ(screen.count(), 1);

    // Values without equality notify on every assignment, equal or not.
    QSignalSpy hello(&model, &AppModel::helloChanged);
    access.setHello(Hello{3, "0.1.0", {}, "/tmp/x"});
    access.setHello(Hello{3, "0.1.0", {}, "/tmp/x"});
    EXPECT_EQ(hello.count(), 2);
    QSignalSpy pending(&model, &AppModel::pendingChanged);
    model.setPending(PendingPreview{});
    model.setPending(PendingPreview{});
    EXPECT_EQ(pending.count(), 2);

    // A banner equal in all five fields notifies nothing; one differing in percent does.
    QSignalSpy progress(&model, &AppModel::progressChanged);
    const ProgressInfo banner{"ID", "Actualizando (fetch)", "", std::nullopt, true};
    // The banner starts out empty, so the first set notifies and the identical second one does
    // not: 1. Changing percent from none to 40 then brings the count to 2.
    access.setProgress(banner);
    access.setProgress(banner);
    EXPECT_EQ(progress.count(), 1);
    ProgressInfo moved = banner;
    moved.percent = 40;
    access.setProgress(moved);
    EXPECT_EQ(progress.count(), 2);

    // Lists with equality notify only on change; the status on every set.
    QSignalSpy branches(&model, &AppModel::branchesChanged);
    QSignalSpy local(&model, &AppModel::localBranchesChanged);
    // One assignment drives two signals, because the local branches are derived from the full
    // list. The equal second list raises neither.
    access.setBranches({branch("main", true)});
    access.setBranches({branch("main", true)});
    EXPECT_EQ(branches.count(), 1);
    EXPECT_EQ(local.count(), 1);
    QSignalSpy status(&model, &AppModel::statusChanged);
    access.setStatus(RepoStatus{});
    access.setStatus(RepoStatus{});
    EXPECT_EQ(status.count(), 2);
}

TEST(ModelState, LocalBranchesPutTheCurrentOneFirst) {
    struct Case {
        const char* what;
        QList<Branch> branches;
        QStringList expected;
    };
    // Remote branches are dropped first, then the current one moves to the front and the rest keep
    // their order: a, b, origin/a, c with c current gives c, a, b. In the last case the current
    // branch is itself remote, so nothing moves.
    const QList<Case> cases = {
        {"detached head: the order stays",
         {branch("b"), branch("origin/b", false, true), branch("a"), branch("c")},
         {"b", "a", "c"}},
        {"the current branch listed last comes first",
         {branch("a"), branch("b"), branch("origin/a", false, true), branch("c", true)},
         {"c", "a", "b"}},
        {"remote branches never appear, not even a current one",
         {branch("origin/main", true, true), branch("main"), branch("dev")},
         {"main", "dev"}},
    };
    Sandbox sandbox;
    AppModel model;
    AppModelTestAccess access(model);
    for (const Case& c : cases) {
        // Each set replaces the whole list, so one model can serve all the cases.
        access.setBranches(c.branches);
        EXPECT_EQ(names(model.localBranches()), c.expected) << c.what;
    }
}

TEST(ModelState, ClaudeWorkingCountsRunningChatsOfTheOpenRepository) {
    struct Case {
        const char* what;
        bool enabled;
        QString chatRepository;
        bool running;
        bool expected;
    };
    // Three conditions must hold together: the assistant is on, the chat belongs to the open
    // repository, and it is running. Each of the first three cases breaks exactly one of them, and
    // the last meets them all.
    const QList<Case> cases = {
        {"assistant off while a chat of the open repository runs", false, "A", true, false},
        {"only another repository's chat runs", true, "B", true, false},
        {"a chat of the open repository that does not run", true, "A", false, false},
        {"a chat of the open repository runs", true, "A", true, true},
    };
    for (const Case& c : cases) {
        // A new sandbox and model for each case, because the enabled setting is persisted and the
        // chat is inserted under the same id every time.
        Sandbox sandbox;
        AppModel model;
        AppModelTestAccess access(model);
        // The chat's repository is matched against the id "A", the first field, not against the
        // name "a".
        access.setRepo(RepoInfo{"A", "a", "/tmp/a"});
        access.setClaudeEnabled(c.enabled);
        // Created after the repository and the setting are in place, so it counts only signals
        // caused by inserting the chat.
        QSignalSpy working(&model, &AppModel::claudeWorkingChanged);
        model.claude().insertForTesting("chat-1", c.chatRepository, c.running);
        EXPECT_EQ(model.claudeWorking(), c.expected) << c.what;
        // At least one signal is expected even where the value stays false: a change in the chats
        // notifies whether or not the result differs.
        EXPECT_GE(working.count(), 1) << c.what;
    }
    // No repository open: never working.
    Sandbox sandbox;
    AppModel model;
    // The assistant is on and the chat runs, so the absent repository is the only thing that can
    // make the answer false.
    AppModelTestAccess(model).setClaudeEnabled(true);
    model.claude().insertForTesting("chat-1", "A", true);
    EXPECT_FALSE(model.claudeWorking());
}

}  // namespace
}  // namespace lumvane::app
