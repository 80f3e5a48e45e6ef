// A lock file left by a git that was killed does not block the repository
// for good; one that a live process holds is never taken from it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "base/process.h"
#include "repo_agent.h"
#include "testing/git_fixture.h"
#include "testing/processes.h"
#include "testing/system_git.h"

using namespace lumvane::testing;
using lumvane::base::json;
using lumvane::host::testing::outcome;
using lumvane::host::testing::RepoRequests;
namespace fs = std::filesystem;

namespace {

const std::string kBusy =
    "REPO_BUSY Otro programa está usando el repositorio (index.lock). Espera a que termine e "
    "inténtalo de nuevo.";

class StaleLock : public RepoRequests {
  protected:
    void SetUp() override {
        RepoRequests::SetUp();
        // A clean filter that never ends keeps "git add" inside its index lock.
        git_ok(repo, {"config", "filter.slow.clean", "sleep 100000"});
        commit_files(repo, {{".gitattributes", "*.slow filter=slow\n"}, {"a.txt", "a\n"}}, "uno");
        write_file(repo / "a.txt", "b\n");
        write_file(repo / "x.slow", "x\n");
    }
    void TearDown() override {
        for (auto& child : children) {
            child.signal_group(SIGKILL);
            (void)child.wait();
        }
    }
    // Starts a program in its own process group, in the repository.
    lumvane::base::Child& start(std::string program, std::vector<std::string> args) {
        lumvane::base::SpawnSpec spec;
        spec.program = std::move(program);
        spec.args = std::move(args);
        spec.cwd = repo;
        spec.new_process_group = true;
        auto child = lumvane::base::spawn(spec);
        EXPECT_TRUE(child) << child.error();
        children.push_back(std::move(*child));
        return children.back();
    }
    // "git add" of the filtered file, once it holds the index lock.
    lumvane::base::Child& adding() {
        auto& git = start(system_git_path().string(), {"add", "x.slow"});
        EXPECT_TRUE(eventually([&] { return fs::exists(lock()); }));
        return git;
    }
    fs::path lock() const { return repo / ".git/index.lock"; }
    // As if the lock had been made a minute ago.
    void age_lock() {
        struct timespec times[2];
        ::clock_gettime(CLOCK_REALTIME, &times[0]);
        times[0].tv_sec -= 60;
        times[1] = times[0];
        ASSERT_EQ(::utimensat(AT_FDCWD, lock().c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    }
    std::string stage() {
        return outcome(env.call("changes.stage", {{"repositoryId", id}, {"paths", {"a.txt"}}}));
    }

    std::vector<lumvane::base::Child> children;
};

}  // namespace

TEST_F(StaleLock, ALockLeftByAKilledGitIsRemoved) {
    auto& git = adding();
    git.signal_group(SIGKILL);
    (void)git.wait();
    ASSERT_TRUE(fs::exists(lock()));
    age_lock();
    EXPECT_EQ(stage(), "ok");
    EXPECT_FALSE(fs::exists(lock()));
    EXPECT_EQ(git_ok(repo, {"status", "--porcelain", "--", "a.txt"}), "M  a.txt\n");
}

TEST_F(StaleLock, ALockInUseStays) {
    struct Case {
        std::string holder;
        bool aged;
    };
    const Case cases[] = {
        // A program that keeps the lock file open.
        {"open", true},
        // A live git working in the repository.
        {"git", true},
        // Nobody holds it, but it was made a moment ago.
        {"none", false},
    };
    for (const auto& c : cases) {
        if (c.holder == "git") {
            adding();
        } else {
            write_file(lock(), "");
            if (c.holder == "open") {
                auto& holder =
                    start("/bin/sh", {"-c", "exec 3<.git/index.lock; exec sleep 100000"});
                const fs::path fd = "/proc/" + std::to_string(holder.pid()) + "/fd/3";
                ASSERT_TRUE(eventually([&] { return fs::exists(fd); }));
            }
        }
        if (c.aged) age_lock();
        EXPECT_EQ(stage(), kBusy) << c.holder;
        EXPECT_TRUE(fs::exists(lock())) << c.holder;
        for (auto& child : children) {
            child.signal_group(SIGKILL);
            (void)child.wait();
        }
        children.clear();
        fs::remove(lock());
    }
}
