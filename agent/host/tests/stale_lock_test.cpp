// A lock file left by a git that was killed does not block the repository
// for good; one that a live process holds is never taken from it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <unordered_map>

#include "base/process.h"
#include "repo_agent.h"
#include "testing/git_fixture.h"
#include "testing/mounts.h"
#include "testing/processes.h"
#include "testing/scoped_env.h"
#include "testing/system_git.h"

using namespace lumvane::testing;
using lumvane::base::json;
using lumvane::host::testing::outcome;
using lumvane::host::testing::RepoAgent;
namespace fs = std::filesystem;

namespace {

const std::string kBusy =
    "REPO_BUSY Otro programa está usando el repositorio (index.lock). Espera a que termine e "
    "inténtalo de nuevo.";

using lumvane::core::stale_lock::FileId;
using lumvane::core::stale_lock::Program;
using lumvane::core::stale_lock::Seen;

// The machine's processes as the remover reads them, but only this test's
// own (its descendants): any git of the user keeps a lock, and other test
// programs run theirs side by side.
class OwnProcesses : public lumvane::core::stale_lock::Processes {
  public:
    std::vector<pid_t> ids() const override {
        std::unordered_map<pid_t, pid_t> parent;
        for (pid_t pid : Processes::ids()) {
            // "pid (name) state ppid …", where the name may hold anything.
            const std::string stat = read_stat(pid);
            const size_t close = stat.rfind(')');
            if (close == std::string::npos) continue;
            char state = 0;
            int ppid = 0;
            if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2) {
                parent[pid] = ppid;
            }
        }
        const pid_t self = ::getpid();
        std::vector<pid_t> own;
        for (const auto& [pid, first] : parent) {
            pid_t up = first;
            for (int depth = 0; depth < 64 && up > 1 && up != self; ++depth) {
                auto it = parent.find(up);
                up = it == parent.end() ? 0 : it->second;
            }
            if (up == self) own.push_back(pid);
        }
        return own;
    }

  private:
    static std::string read_stat(pid_t pid) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(in, line);
        return line;
    }
};

lumvane::core::Git seeing_own_processes() {
    lumvane::core::Git git = lumvane::testing::system_git();
    git.stale_locks.processes = std::make_shared<OwnProcesses>();
    return git;
}

class StaleLock : public ::testing::Test {
  protected:
    void SetUp() override {
        repo = env.dir / "proj";
        init_repo(repo);
        id = env.add(repo);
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

    RepoAgent env{seeing_own_processes()};
    fs::path repo;
    std::string id;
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

namespace {

// The test's own processes as the remover reads them, except that one chosen
// process cannot be looked at closely, or the engine is made to believe it
// runs in a PID namespace of its own. The test's own processes are all in
// its sight, in a container too.
class Blinkered : public OwnProcesses {
  public:
    std::atomic<pid_t> hidden{0};
    std::atomic<pid_t> strangers{0};
    std::atomic<bool> own_namespace{false};

    bool all_in_sight() const override { return !own_namespace; }
    // `strangers` runs as another user, whose processes are not looked at.
    std::optional<lumvane::core::stale_lock::Owner> owner(pid_t pid) const override {
        auto o = Processes::owner(pid);
        if (o && pid == strangers) o->real = o->effective = ::geteuid() + 1;
        return o;
    }
    Seen<std::vector<FileId>> open_files(pid_t pid, std::string_view name) const override {
        if (pid == hidden) return {};
        return Processes::open_files(pid, name);
    }
    Seen<Program> program(pid_t pid) const override {
        if (pid == hidden) return {};
        return Processes::program(pid);
    }
    Seen<std::string> mount_namespace(pid_t pid) const override {
        if (pid == hidden) return {};
        return Processes::mount_namespace(pid);
    }
};

// Programs a row leaves running, each in a process group of its own, and
// folders it mounts, ended and unmounted when the row is over.
class Holders {
  public:
    ~Holders() { end(); }
    // git with `args`.
    lumvane::base::Child& start(std::vector<std::string> args, const fs::path& cwd,
                                std::vector<std::pair<std::string, std::string>> env = {}) {
        return run(system_git_path().string(), std::move(args), cwd, std::move(env));
    }
    lumvane::base::Child& run(std::string program, std::vector<std::string> args,
                              const fs::path& cwd,
                              std::vector<std::pair<std::string, std::string>> env = {}) {
        lumvane::base::SpawnSpec spec;
        spec.program = std::move(program);
        spec.args = std::move(args);
        spec.cwd = cwd;
        spec.env_set = std::move(env);
        spec.new_process_group = true;
        // Its standard input stays open: a git that reads it waits for ever.
        spec.stdin_mode = lumvane::base::StdinMode::Pipe;
        auto child = lumvane::base::spawn(spec);
        EXPECT_TRUE(child) << child.error();
        children_.push_back(std::move(*child));
        return children_.back();
    }
    // `folder` mounted again at `at` (the same files under another path).
    bool bind(const fs::path& folder, const fs::path& at) {
        fs::create_directories(at);
        if (::mount(folder.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
        mounts_.push_back(at);
        return true;
    }
    void end() {
        for (auto& child : children_) {
            child.signal_group(SIGKILL);
            (void)child.wait();
        }
        children_.clear();
        for (const auto& at : mounts_) (void)::umount2(at.c_str(), MNT_DETACH);
        mounts_.clear();
    }

  private:
    // A deque: a row keeps the programs it started while it starts more.
    std::deque<lumvane::base::Child> children_;
    std::vector<fs::path> mounts_;
};

// A minute old, as a lock a killed git left behind, or an old work file.
void make_old(const fs::path& file) {
    struct timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 60;
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << file;
}

void make_executable(const fs::path& file) {
    fs::permissions(file, fs::perms::owner_all, fs::perm_options::add);
}

}  // namespace

// The only lock files ever removed are git's own in the repository's git
// folders, left behind by a git that was killed: never a file that a remote
// or an ssh banner names, never the target of a link, never one while a git
// of the engine's user runs (wherever it works, whatever path or mount
// namespace leads it to the repository, whatever name started it) or any
// program of that user runs in another mount namespace, never another
// user's, and never one the engine cannot judge.
TEST(StaleLocks, OnlyGitsOwnAbandonedLocksAreRemoved) {
    auto sight = std::make_shared<Blinkered>();
    lumvane::core::Git git = lumvane::testing::system_git();
    // Age is the one condition these rows do not test.
    git.stale_locks.minimum_age = std::chrono::seconds(0);
    git.stale_locks.processes = sight;
    RepoAgent env(git);
    Holders holders;
    // A reference-transaction hook that holds its git's reference locks (as
    // a git does while it works) in the runs that ask for it.
    const std::string holding_hook =
        "#!/bin/sh\n[ \"$1\" = prepared ] && [ -n \"$LVHOLD\" ] && exec sleep 100000\n"
        "cat >/dev/null\n";

    enum class Needs { nothing, root, mounting };
    struct Row {
        std::string name;
        // Makes the lock (and whatever else) in the repository; gives the
        // files that must outlive the request, with their contents.
        std::function<std::vector<std::pair<fs::path, std::string>>(const fs::path& repo)> setup;
        // The request; "ok" or its error.
        std::function<std::string(const std::string& id)> request;
        // The lock, from the repository's root.
        std::string lock;
        bool removed;
        // What the row takes beyond an ordinary user: root (giving a file to
        // another user), or mounting folders (root, outside a container that
        // refuses it).
        Needs needs = Needs::nothing;
        // Checks made once the answer and the lock are checked.
        std::function<void(const fs::path& repo)> then = {};
    };
    auto stage = [&](const std::string& id) {
        return outcome(env.call("changes.stage", {{"repositoryId", id}, {"paths", {"a.txt"}}}));
    };
    auto old_file = [&](const fs::path& file, const std::string& content) {
        write_file(file, content);
        make_old(file);
        return std::make_pair(file, content);
    };
    int n = 0;
    // A "git commit -a" whose pre-commit hook runs until the row lets it go:
    // a commit closes its index lock before its hooks run, and keeps it.
    using Vars = std::vector<std::pair<std::string, std::string>>;
    lumvane::base::Child* committing = nullptr;
    fs::path release;
    auto commit_held = [&](const fs::path& repo,
                           const std::function<lumvane::base::Child&(const Vars&)>& start) {
        const fs::path held = env.dir / ("en-el-gancho" + std::to_string(n));
        release = env.dir / ("soltar" + std::to_string(n));
        write_file(repo / ".git/hooks/pre-commit",
                   "#!/bin/sh\n: > \"$LVHELD\"\n"
                   "while [ ! -e \"$LVRELEASE\" ]; do sleep 0.05; done\n");
        make_executable(repo / ".git/hooks/pre-commit");
        committing = &start({{"LVHELD", held.string()}, {"LVRELEASE", release.string()}});
        // A loaded machine may take a while to start it.
        EXPECT_TRUE(eventually([&] { return fs::exists(held); }, std::chrono::seconds(60)));
        EXPECT_TRUE(fs::exists(repo / ".git/index.lock"));
        return std::vector<std::pair<fs::path, std::string>>{};
    };
    // Let go, the commit is made with its files.
    auto commit_kept = [&](const fs::path& repo) {
        write_file(release, "");
        auto status = committing->wait();
        EXPECT_EQ(status ? *status : -2, 0);
        EXPECT_EQ(git_ok(repo, {"log", "--format=%s"}), "otro\nuno\n");
        EXPECT_EQ(git_ok(repo, {"ls-tree", "-r", "--name-only", "HEAD"}), "a.txt\n");
        EXPECT_EQ(git_ok(repo, {"show", "HEAD:a.txt"}), "b\n");
    };
    const std::vector<std::string> commit = {"commit", "-a", "-q", "-m", "otro"};
    auto mounted = [&] { return env.dir / ("montado" + std::to_string(n)); };
    const Row rows[] = {
        {"a remote's hook names a work file",
         [&](const fs::path& repo) {
             const fs::path remote = env.dir / ("remoto" + std::to_string(n) + ".git");
             fs::create_directories(remote);
             git_ok(remote, {"init", "-q", "--bare", "-b", "main"});
             git_ok(repo, {"remote", "add", "origin", remote.string()});
             write_file(remote / "hooks/pre-receive",
                        "#!/bin/sh\ncat >/dev/null\necho \"fatal: Unable to create '" +
                            (repo / "Cargo.lock").string() + "': File exists.\" >&2\nexit 1\n");
             make_executable(remote / "hooks/pre-receive");
             return std::vector{old_file(repo / "Cargo.lock", "[[package]]\nmío = 1\n")};
         },
         [&](const std::string& id) {
             return outcome(env.call("remote.push", {{"repositoryId", id}}));
         },
         "", false},
        {"an ssh banner names a work file",
         [&](const fs::path& repo) {
             git_ok(repo, {"remote", "add", "origin", "ssh://lumvane.invalid/x.git"});
             const fs::path ssh = env.dir / ("ssh" + std::to_string(n));
             write_file(ssh, "#!/bin/sh\necho \"fatal: Unable to create '" +
                                 (repo / "sub/yarn.lock").string() +
                                 "': File exists.\" >&2\nexit 255\n");
             make_executable(ssh);
             git_ok(repo, {"config", "core.sshCommand", ssh.string()});
             return std::vector{old_file(repo / "sub/yarn.lock", "# yarn\nmío\n")};
         },
         [&](const std::string& id) {
             lumvane::testing::ScopedEnv no_ssh({{"GIT_SSH_COMMAND", std::nullopt}});
             return outcome(env.call("remote.fetch", {{"repositoryId", id}}));
         },
         "", false},
        {"the index lock links to a work file",
         [&](const fs::path& repo) {
             auto kept = old_file(repo / "Cargo.lock", "mío\n");
             fs::create_symlink("../Cargo.lock", repo / ".git/index.lock");
             return std::vector{kept};
         },
         stage, ".git/index.lock", false},
        {"the index lock links outside the repository",
         [&](const fs::path& repo) {
             auto kept = old_file(env.dir / ("fuera" + std::to_string(n) + ".lock"), "ajeno\n");
             fs::create_symlink(kept.first, repo / ".git/index.lock");
             return std::vector{kept};
         },
         stage, ".git/index.lock", false},
        {"a live git in a linked work tree holds a reference lock",
         [&](const fs::path& repo) {
             const fs::path linked = env.dir / ("enlazado" + std::to_string(n));
             git_ok(repo, {"worktree", "add", "-q", "-b", "lado", linked.string()});
             write_file(repo / ".git/hooks/reference-transaction", holding_hook);
             make_executable(repo / ".git/hooks/reference-transaction");
             holders.start({"update-ref", "refs/heads/otra", "HEAD"}, linked, {{"LVHOLD", "1"}});
             EXPECT_TRUE(
                 eventually([&] { return fs::exists(repo / ".git/refs/heads/otra.lock"); }));
             return std::vector<std::pair<fs::path, std::string>>{};
         },
         [&](const std::string& id) {
             return outcome(env.call(
                 "branch.create", {{"repositoryId", id}, {"name", "otra"}, {"checkout", false}}));
         },
         ".git/refs/heads/otra.lock", false},
        {"a live git run with --git-dir from elsewhere holds a reference lock",
         [&](const fs::path& repo) {
             write_file(repo / ".git/hooks/reference-transaction", holding_hook);
             make_executable(repo / ".git/hooks/reference-transaction");
             holders.start(
                 {"--git-dir=" + (repo / ".git").string(), "update-ref", "refs/heads/otra", "HEAD"},
                 env.dir.path(), {{"LVHOLD", "1"}});
             EXPECT_TRUE(
                 eventually([&] { return fs::exists(repo / ".git/refs/heads/otra.lock"); }));
             return std::vector<std::pair<fs::path, std::string>>{};
         },
         [&](const std::string& id) {
             return outcome(env.call(
                 "branch.create", {{"repositoryId", id}, {"name", "otra"}, {"checkout", false}}));
         },
         ".git/refs/heads/otra.lock", false},
        {"another user's lock",
         [&](const fs::path& repo) {
             write_file(repo / ".git/index.lock", "");
             EXPECT_EQ(::chown((repo / ".git/index.lock").c_str(), 65534, 65534), 0);
             return std::vector<std::pair<fs::path, std::string>>{};
         },
         stage, ".git/index.lock", false, Needs::root},
        {"a process of another user has it open",
         [&](const fs::path& repo) {
             write_file(repo / ".git/index.lock", "");
             auto& holder =
                 holders.run("/bin/sh", {"-c", "exec 3<.git/index.lock; exec sleep 100000"}, repo);
             const fs::path fd = "/proc/" + std::to_string(holder.pid()) + "/fd/3";
             EXPECT_TRUE(eventually([&] { return fs::exists(fd); }));
             sight->strangers = holder.pid();
             return std::vector<std::pair<fs::path, std::string>>{};
         },
         stage, ".git/index.lock", false},
        {"a git of the engine's user that cannot be looked at",
         [&](const fs::path& repo) {
             write_file(repo / ".git/index.lock", "");
             sight->hidden = holders.start({"hash-object", "--stdin"}, env.dir.path()).pid();
             return std::vector<std::pair<fs::path, std::string>>{};
         },
         stage, ".git/index.lock", false},
        {"the engine runs in a PID namespace of its own",
         [&](const fs::path& repo) {
             write_file(repo / ".git/index.lock", "");
             sight->own_namespace = true;
             return std::vector<std::pair<fs::path, std::string>>{};
         },
         stage, ".git/index.lock", false},
        {"a live git elsewhere, whose arguments name the repository only as words",
         [&](const fs::path& repo) {
             write_file(repo / ".git/index.lock", "");
             // Past the command's name, "-C" and "--git-dir" are only words;
             // any live git of the user keeps the lock, wherever it works.
             const pid_t pid = holders
                                   .start({"hash-object", "--stdin", "--", "-C", repo.string(),
                                           "--git-dir", (repo / ".git").string()},
                                          env.dir.path())
                                   .pid();
             const fs::path cmdline = "/proc/" + std::to_string(pid) + "/cmdline";
             EXPECT_TRUE(eventually(
                 [&] { return read_file(cmdline).find("hash-object") != std::string::npos; }));
             return std::vector<std::pair<fs::path, std::string>>{};
         },
         stage, ".git/index.lock", false},
        {"a git commits through a bind mount of the repository",
         [&](const fs::path& repo) {
             const fs::path at = mounted();
             EXPECT_TRUE(holders.bind(repo, at)) << std::strerror(errno);
             return commit_held(repo, [&](const Vars& vars) -> lumvane::base::Child& {
                 return holders.start(commit, at, vars);
             });
         },
         stage, ".git/index.lock", false, Needs::mounting, commit_kept},
        {"a git commits with --git-dir and --work-tree through a bind mount",
         [&](const fs::path& repo) {
             const fs::path at = mounted();
             EXPECT_TRUE(holders.bind(repo, at)) << std::strerror(errno);
             return commit_held(repo, [&](const Vars& vars) -> lumvane::base::Child& {
                 std::vector<std::string> args = {"--git-dir=" + (at / ".git").string(),
                                                  "--work-tree=" + at.string()};
                 args.insert(args.end(), commit.begin(), commit.end());
                 return holders.start(args, env.dir.path(), vars);
             });
         },
         stage, ".git/index.lock", false, Needs::mounting, commit_kept},
        {"a git commits in another mount namespace, where it mounted the repository",
         [&](const fs::path& repo) {
             const fs::path at = mounted();
             fs::create_directories(at);
             return commit_held(repo, [&](const Vars& vars) -> lumvane::base::Child& {
                 return holders.run("/usr/bin/unshare",
                                    {"-m", "--propagation", "private", "/bin/sh", "-c",
                                     "mount --bind \"$1\" \"$2\" && cd \"$2\" && "
                                     "exec \"$3\" commit -a -q -m otro",
                                     "sh", repo.string(), at.string(), system_git_path().string()},
                                    env.dir.path(), vars);
             });
         },
         stage, ".git/index.lock", false, Needs::mounting, commit_kept},
        {"a git started through a link named g commits",
         [&](const fs::path& repo) {
             const fs::path g = env.dir / ("enlace" + std::to_string(n)) / "g";
             fs::create_directories(g.parent_path());
             fs::create_symlink(system_git_path(), g);
             return commit_held(repo, [&](const Vars& vars) -> lumvane::base::Child& {
                 return holders.run(g.string(), commit, repo, vars);
             });
         },
         stage, ".git/index.lock", false, Needs::nothing, commit_kept},
        {"a program of the engine's user runs in another mount namespace",
         [&](const fs::path& repo) {
             write_file(repo / ".git/index.lock", "");
             const pid_t pid =
                 holders.run("/usr/bin/unshare", {"-m", "sleep", "100000"}, env.dir.path()).pid();
             const fs::path own = fs::read_symlink("/proc/self/ns/mnt");
             const fs::path its = "/proc/" + std::to_string(pid) + "/ns/mnt";
             EXPECT_TRUE(eventually([&] {
                 std::error_code ec;
                 return fs::read_symlink(its, ec) != own && !ec;
             }));
             return std::vector<std::pair<fs::path, std::string>>{};
         },
         stage, ".git/index.lock", false, Needs::mounting},
        {"a program of the engine's user that cannot be looked at",
         [&](const fs::path& repo) {
             write_file(repo / ".git/index.lock", "");
             sight->hidden = holders.run("/bin/cat", {}, env.dir.path()).pid();
             return std::vector<std::pair<fs::path, std::string>>{};
         },
         stage, ".git/index.lock", false},
        {"an abandoned index lock",
         [&](const fs::path& repo) {
             write_file(repo / ".git/index.lock", "");
             return std::vector<std::pair<fs::path, std::string>>{};
         },
         stage, ".git/index.lock", true},
    };
    const bool may_mount = mounting_permitted();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if ((row.needs == Needs::root && ::geteuid() != 0) ||
            (row.needs == Needs::mounting && !may_mount)) {
            std::cout << "not run: " << row.name << " (takes root, or mounting)\n";
            continue;
        }
        const fs::path repo = env.dir / ("repo" + std::to_string(++n));
        init_repo(repo);
        commit_files(repo, {{"a.txt", "a\n"}}, "uno");
        write_file(repo / "a.txt", "b\n");
        const std::string id = env.add(repo);
        const auto kept = row.setup(repo);
        const std::string answer = row.request(id);
        if (row.lock == ".git/index.lock") {
            EXPECT_EQ(answer, row.removed ? "ok" : kBusy);
        } else {
            EXPECT_NE(answer, "ok");
        }
        if (!row.lock.empty()) {
            const bool there = fs::exists(fs::symlink_status(repo / row.lock));
            EXPECT_EQ(there, !row.removed) << row.lock;
        }
        for (const auto& [file, content] : kept) {
            EXPECT_TRUE(fs::exists(file)) << file;
            if (fs::exists(file)) {
                EXPECT_EQ(read_file(file), content) << file;
            }
        }
        if (row.then) row.then(repo);
        holders.end();
        committing = nullptr;
        sight->hidden = 0;
        sight->strangers = 0;
        sight->own_namespace = false;
    }

    // A linked work tree's own index lock lies in the common git folder.
    const fs::path main_tree = env.dir / "principal";
    const fs::path linked = env.dir / "vinculado";
    init_repo(main_tree);
    commit_files(main_tree, {{"a.txt", "a\n"}}, "uno");
    git_ok(main_tree, {"worktree", "add", "-q", "-b", "lado", linked.string()});
    write_file(linked / "a.txt", "b\n");
    const fs::path lock = main_tree / ".git/worktrees/vinculado/index.lock";
    write_file(lock, "");
    EXPECT_EQ(stage(env.add(linked)), "ok");
    EXPECT_FALSE(fs::exists(lock));
    EXPECT_EQ(git_ok(linked, {"status", "--porcelain", "--", "a.txt"}), "M  a.txt\n");
}
