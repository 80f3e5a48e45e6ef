// SIGTERM, SIGINT, SIGHUP and SIGQUIT end the engine as "agent.shutdown"
// does: the running requests are answered, and every child run stops with its
// whole process group, so no git and no ssh of a hanging fetch outlive the
// engine, which exits with status 0 (no core dump for SIGQUIT).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "remote_fixture.h"
#include "testing/processes.h"

using namespace remote_fixture;

namespace {

class StopSignal : public RemoteFixture {
  protected:
    void TearDown() override {
        // Whatever an engine that did not stop them left running.
        for (pid_t group : groups) ::kill(-group, SIGKILL);
    }
    std::vector<pid_t> groups;
};

}  // namespace

TEST_F(StopSignal, EndsTheEngineAndEveryRunOfAHangingFetch) {
    // An ssh that never answers.
    const fs::path ssh = dir / "ssh";
    const fs::path started = dir / "ssh.pid";
    lumvane::testing::write_file(
        ssh, "#!/bin/sh\necho $$ > '" + started.string() + "'\nexec sleep 100000\n");
    fs::permissions(ssh, fs::perms::owner_all);
    git_ok(work, {"remote", "add", "origin", "ssh://lumvane.invalid/x.git"});
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(sig);
        fs::remove(started);
        auto& e = start({{"GIT_SSH_COMMAND", ssh.string()}});
        e.request("f", "remote.fetch", with_repo());
        ASSERT_TRUE(lumvane::testing::eventually(
            [&] { return !lumvane::testing::read_file(started).empty(); }));
        const pid_t ssh_pid = std::stoi(lumvane::testing::read_file(started));
        // The fetch's git leads the group its ssh runs in.
        const pid_t git_pid = ::getpgid(ssh_pid);
        ASSERT_GT(git_pid, 0);
        groups.push_back(git_pid);

        ASSERT_EQ(::kill(e.pid(), sig), 0);
        EXPECT_TRUE(lumvane::testing::process_ends(ssh_pid));
        EXPECT_TRUE(lumvane::testing::process_ends(git_pid));
        const json fetched = e.response("f", std::chrono::seconds(30));
        EXPECT_EQ(fetched["error"]["data"]["kind"], "CANCELLED") << fetched.dump();
        EXPECT_EQ(e.wait(), 0);
    }
}
