// Hooks that leave processes behind or never end, through the real engine:
// a request answers once git is done, and the engine's end ends every hook.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <string>

#include "base/json.h"
#include "testing/engine_process.h"
#include "testing/git_fixture.h"
#include "testing/processes.h"
#include "testing/temp_dir.h"

using lumvane::base::json;
using lumvane::testing::EngineProcess;
namespace fs = std::filesystem;

namespace {

class HookRequests : public ::testing::Test {
  protected:
    void SetUp() override {
        lumvane::testing::init_repo(work);
        lumvane::testing::commit_files(work, {{"a.txt", "a\n"}}, "uno");
    }
    void hook(const std::string& name, const std::string& body) {
        fs::path file = work / ".git/hooks" / name;
        lumvane::testing::write_file(file, "#!/bin/sh\n" + body + "\n");
        fs::permissions(file, fs::perms::owner_all, fs::perm_options::add);
    }
    EngineProcess start() {
        return EngineProcess(LUMVANE_AGENT_BINARY, {"--data-dir", (dir / "data").string()});
    }
    void open(EngineProcess& e) {
        id = e.call("repo.open", {{"path", work.string()}})["result"]["id"];
    }
    json with_repo(json params) {
        params["repositoryId"] = id;
        return params;
    }
    // Stages a new file so that a commit has something to record.
    void stage_change(EngineProcess& e, const std::string& name) {
        lumvane::testing::write_file(work / name, name + "\n");
        json staged = e.call("changes.stage", with_repo({{"paths", {name}}}));
        ASSERT_TRUE(staged.contains("result")) << staged.dump();
    }
    // The process id a hook wrote to `file`, once it is there.
    static pid_t pid_in(const fs::path& file) {
        bool written = lumvane::testing::eventually([&] {
            std::error_code ec;
            return fs::exists(file, ec) && fs::file_size(file, ec) > 0;
        });
        return written ? std::stoi(lumvane::testing::read_file(file)) : 0;
    }

    lumvane::testing::TempDir dir;
    fs::path work = dir / "work";
    std::string id;
};

}  // namespace

// The background process keeps git's output pipes open; the answer still
// comes once git itself is done, and the repository is free again.
TEST_F(HookRequests, AProcessLeftBehindByAHookDoesNotHoldTheAnswer) {
    lumvane::testing::git_ok(work, {"checkout", "-q", "-b", "otra"});
    lumvane::testing::commit_files(work, {{"o.txt", "o\n"}}, "otra");
    lumvane::testing::git_ok(work, {"checkout", "-q", "main"});
    const fs::path pids = dir / "pids";
    hook("post-commit", "sleep 100000 & echo $! >> '" + pids.string() + "'");
    hook("post-merge", "sleep 100000 & echo $! >> '" + pids.string() + "'");
    auto e = start();
    open(e);

    stage_change(e, "b.txt");
    e.request("commit", "commit.create", with_repo({{"message", "dos"}}));
    json committed = e.response("commit", std::chrono::seconds(20));
    EXPECT_TRUE(committed["result"].contains("sha")) << committed.dump();

    json preview = e.call("preview.merge", with_repo({{"source", "otra"}}));
    e.request("merge", "branch.merge",
              with_repo({{"source", "otra"}, {"previewToken", preview["result"]["token"]}}));
    json merged = e.response("merge", std::chrono::seconds(20));
    EXPECT_TRUE(merged.contains("result")) << merged.dump();

    // Nothing holds the repository's lock any more.
    stage_change(e, "c.txt");
    std::string text = lumvane::testing::read_file(pids);
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        pid_t pid = std::stoi(text.substr(at, end - at));
        ::kill(pid, SIGKILL);
        EXPECT_TRUE(lumvane::testing::process_ends(pid));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
}

// A hook that never ends holds its request; the engine's end (by
// "agent.shutdown" or by end of input) stops it, answers the request and
// leaves no hook and no index.lock behind.
TEST_F(HookRequests, TheEngineEndStopsAHookThatNeverEnds) {
    for (bool by_shutdown : {true, false}) {
        SCOPED_TRACE(by_shutdown ? "agent.shutdown" : "end of input");
        const fs::path pid_file = dir / (by_shutdown ? "pid-shutdown" : "pid-eof");
        hook("pre-commit", "echo $$ > '" + pid_file.string() + "'; exec sleep 100000");
        auto e = start();
        open(e);
        stage_change(e, by_shutdown ? "s.txt" : "f.txt");
        e.request("commit", "commit.create", with_repo({{"message", "nunca"}}));
        pid_t hook_pid = pid_in(pid_file);
        ASSERT_GT(hook_pid, 0);
        if (by_shutdown) {
            e.request("bye", "agent.shutdown");
            EXPECT_EQ(e.response("bye")["result"], json({{"ok", true}}));
        } else {
            e.close_input();
        }
        json answer = e.response("commit");
        EXPECT_EQ(answer["error"]["data"]["kind"], "CANCELLED") << answer.dump();
        EXPECT_EQ(e.wait(), 0);
        EXPECT_TRUE(lumvane::testing::process_ends(hook_pid));
        EXPECT_FALSE(fs::exists(work / ".git/index.lock"));
        fs::remove(work / ".git/hooks/pre-commit");
    }
}
