// What a git run leaves running (a hook's background job, git's own detached
// upkeep) keeps the paths that run was handed: its trace, its configuration.
// Opened after the run, they must lead nowhere, never into the output, input
// or files of the engine's later runs.
#include <gtest/gtest.h>

#include <signal.h>

#include <functional>
#include <sstream>

#include "remote_fixture.h"
#include "testing/github_git_fake.h"
#include "testing/processes.h"

namespace {

using namespace remote_fixture;
using lumvane::testing::GithubGitFake;
using lumvane::testing::read_file;
using lumvane::testing::write_file;

constexpr const char* kToken = "ghp_lumvaneLeftBehind42";
constexpr int kChanged = 100;

class LeftBehind : public RemoteFixture {
  protected:
    GithubGitFake github{"ana", kToken};
    const fs::path stop = dir / "stop";
    const fs::path loops = dir / "loops";
    std::vector<std::string> wrong;

    void SetUp() override {
        RemoteFixture::SetUp();
        github.bare("ana", "proyecto");
        git_ok(work, {"remote", "add", "origin", GithubGitFake::url("ana", "proyecto")});
    }
    void TearDown() override { end_loops(); }

    // A hook that leaves `command` running over and over behind it, in a few
    // loops at once, so that a later run meets it soon.
    void hook_leaving(const std::string& name, const std::string& command) {
        const fs::path hook = work / ".git/hooks" / name;
        const std::string loop =
            "(while [ ! -e '" + stop.string() + "' ]; do " + command +
            " >/dev/null 2>&1; done) </dev/null >/dev/null 2>&1 &\necho $! >> '" + loops.string() +
            "'\n";
        write_file(hook, "#!/bin/sh\ncat >/dev/null\n" + loop + loop + loop);
        fs::permissions(hook, fs::perms::owner_all);
    }
    void end_loops() {
        write_file(stop, "");
        std::istringstream pids(fs::exists(loops) ? read_file(loops) : "");
        for (pid_t pid; pids >> pid;) {
            if (!lumvane::testing::process_ends(pid)) ::kill(pid, SIGKILL);
        }
        // Nor the loops' last gits, nor git's own upkeep, outlive the row.
        EXPECT_TRUE(lumvane::testing::no_process_left([&](const lumvane::testing::ProcessInfo& p) {
            return p.cwd.string().starts_with(work.string());
        }));
        fs::remove(loops);
        fs::remove(stop);
        fs::remove_all(work / ".git/hooks");
    }
    void note(const std::string& what, const json& answer) {
        wrong.push_back(wrong.size() < 5 ? what + ": " + answer.dump().substr(0, 300) : what);
    }

    // A discard of a file with a staged and a working version answers ok and
    // keeps both versions in its backup.
    void discard_round(EngineProcess& e, int i) {
        const std::string staged = "preparada " + std::to_string(i) + "\n";
        const std::string working = "en el árbol " + std::to_string(i) + "\n";
        write_file(work / "a.txt", staged);
        git_ok(work, {"add", "a.txt"});
        write_file(work / "a.txt", working);
        const json preview = e.call("preview.discard", with_repo({{"paths", {"a.txt"}}}));
        const json token = preview.contains("result") ? preview["result"]["token"] : json();
        const json done =
            e.call("changes.discard", with_repo({{"paths", {"a.txt"}}, {"previewToken", token}}));
        if (!done.contains("result") || !done["result"]["backupPath"].is_string()) {
            note("discard", done.contains("result") ? done : preview);
            return;
        }
        const fs::path backup = done["result"]["backupPath"].get<std::string>();
        if (read_file(backup / "a.txt") != working ||
            read_file(backup / "versiones preparadas" / "a.txt") != staged ||
            read_file(work / "a.txt") != "uno\n") {
            note("backup " + backup.string(), done);
        }
    }

    // A status and a history read answer every changed file and every row.
    void read_round(EngineProcess& e) {
        const std::string head = git_line(work, {"rev-parse", "HEAD"});
        const size_t commits = std::stoul(git_line(work, {"rev-list", "--count", "HEAD"}));
        const json status = e.call("repo.status", with_repo());
        if (!status.contains("result") || status["result"]["files"].size() != kChanged ||
            status["result"]["head"] != head) {
            note("status", status);
        }
        const json log = e.call("history.log", with_repo());
        if (!log.contains("result") || log["result"].size() != commits ||
            log["result"][0]["sha"] != head) {
            note("history", log);
        }
    }
    void change_files() {
        for (int i = 0; i < kChanged; ++i) {
            write_file(work / "cambios" / ("f" + std::to_string(i) + ".txt"), "nuevo\n");
        }
    }
    // The engine commits a new file.
    void commit_through(EngineProcess& e, const std::string& name) {
        write_file(work / name, name + "\n");
        ASSERT_TRUE(e.call("changes.stage", with_repo({{"paths", {name}}})).contains("result"));
        json made = e.call("commit.create", with_repo({{"message", name}}));
        ASSERT_TRUE(made.contains("result")) << made.dump();
    }
};

}  // namespace

TEST_F(LeftBehind, NothingARunLeavesReachesALaterRun) {
    struct Row {
        std::string what;
        // What leaves something running: once before the rounds.
        std::function<void(EngineProcess&)> leave;
        // Discards, else status and history reads, with what runs before each.
        bool discards;
        std::function<void(EngineProcess&, int)> before_each;
        int rounds;
    };
    const Row rows[] = {
        {"a post-commit hook's background loop of git version",
         [&](EngineProcess& e) {
             hook_leaving("post-commit", "git version");
             commit_through(e, "uno.txt");
         },
         true,
         {},
         8},
        {"a pre-push hook's background loop of git config --list, after a push with a token",
         [&](EngineProcess& e) {
             hook_leaving("pre-push", "git config --list");
             json account = {{"kind", "github"},
                             {"host", "github.com"},
                             {"username", "ana"},
                             {"token", kToken}};
             ASSERT_TRUE(e.call("accounts.configure", {{"accounts", json::array({account})}})
                             .contains("result"));
             json pushed = e.call("remote.push", with_repo());
             ASSERT_EQ(pushed["result"], json({{"ok", true}})) << pushed.dump();
         },
         false,
         {},
         30},
        // Loose objects that git's upkeep keeps (too recent to prune) make it
        // start after every commit and go on in the background.
        {"git's detached upkeep after each commit (gc.auto=1)",
         [&](EngineProcess&) {
             git_ok(work, {"config", "gc.auto", "1"});
             std::vector<std::string> args = {"hash-object", "-w", "--"};
             for (int i = 0; i < 2000; ++i) {
                 const fs::path blob = dir / "sueltos" / std::to_string(i);
                 write_file(blob, "suelto " + std::to_string(i) + "\n");
                 args.push_back(blob.string());
             }
             git_ok(work, args);
         },
         false,
         [&](EngineProcess& e, int round) {
             if (round % 2 != 0) return;
             fs::remove(work / ".git/gc.log");
             commit_through(e, "upkeep" + std::to_string(round) + ".txt");
         },
         20},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        wrong.clear();
        // Each row starts from the first commit's files, whatever the last left.
        git_ok(work, {"reset", "-q", "--hard"});
        EngineProcess& e = start(github.git_env());
        row.leave(e);
        if (HasFatalFailure()) return;
        if (!row.discards) change_files();
        for (int i = 0; i < row.rounds; ++i) {
            if (row.before_each) row.before_each(e, i);
            if (row.discards) {
                discard_round(e, i);
            } else {
                read_round(e);
            }
        }
        EXPECT_EQ(wrong.size(), 0u) << [&] {
            std::string all;
            for (const auto& w : wrong) all += w + "\n";
            return all;
        }();
        end_loops();
    }
}
