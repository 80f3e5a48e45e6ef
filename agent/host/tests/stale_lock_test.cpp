// A lock file left by a git that was killed does not block the repository
// for good; one that a live process may be using is never taken from it
// unless the user, shown the file and its age, asks for that.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <thread>
#include <unordered_map>

#include "base/process.h"
#include "repo_agent.h"
#include "testing/engine_process.h"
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

// A lock kept because something uses it for sure, and one that may be
// nobody's, offered for the user to remove.
const std::string kBusy =
    "REPO_BUSY Otro programa está usando el repositorio (index.lock). Espera a que termine e "
    "inténtalo de nuevo.";
const std::string kBlocked =
    "REPO_BUSY El repositorio está bloqueado (index.lock): puede que otro programa lo esté "
    "usando.";

using lumvane::base::UniqueFd;
using lumvane::core::stale_lock::FileId;
using lumvane::core::stale_lock::Seen;

// The machine's processes as the remover reads them, but only this test's
// own (its descendants): other test programs run side by side, and what
// the machine runs is not the test's to know.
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

// True once `pid` has `file` open as its descriptor 3: a child may have
// inherited some other descriptor 3 before it opens the file there.
bool holds_open(pid_t pid, const fs::path& file) {
    const fs::path fd = "/proc/" + std::to_string(pid) + "/fd/3";
    return eventually([&] {
        std::error_code ec;
        return fs::read_symlink(fd, ec) == file;
    });
}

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
    Result<json> stage_request() {
        return env.call("changes.stage", {{"repositoryId", id}, {"paths", {"a.txt"}}});
    }
    std::string stage() { return outcome(stage_request()); }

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
        // Whether the error offers the lock for the user to remove.
        bool offered;
    };
    const Case cases[] = {
        // A program that keeps the lock file open.
        {"open", true, false},
        // A live git working in the repository, with the lock open.
        {"git", true, false},
        // Nobody holds it, but it was made a moment ago.
        {"none", false, true},
    };
    for (const auto& c : cases) {
        if (c.holder == "git") {
            adding();
        } else {
            write_file(lock(), "");
            if (c.holder == "open") {
                auto& holder =
                    start("/bin/sh", {"-c", "exec 3<.git/index.lock; exec sleep 100000"});
                ASSERT_TRUE(holds_open(holder.pid(), lock()));
            }
        }
        if (c.aged) age_lock();
        const auto answer = stage_request();
        EXPECT_EQ(outcome(answer), c.offered ? kBlocked : kBusy) << c.holder;
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().lock.has_value(), c.offered) << c.holder;
        EXPECT_TRUE(fs::exists(lock())) << c.holder;
        for (auto& child : children) {
            child.signal_group(SIGKILL);
            (void)child.wait();
        }
        children.clear();
        fs::remove(lock());
    }
}

// The engine's own git runs in the repository (the commit graph it writes
// once a repository is opened, a read) and what they start do not keep a
// lock: the engine's one writer per repository is the write that met it.
TEST_F(StaleLock, TheEnginesOwnRunsDoNotKeepALock) {
    auto git = env.agent->git();
    ASSERT_TRUE(git);
    auto opened = lumvane::core::Repo::open(*git, repo);
    ASSERT_TRUE(opened);
    // The filtered file keeps the engine's run (and its filter, a child of
    // that git, both working in the repository) going until cancelled.
    auto cancel = lumvane::core::CancelToken::make();
    std::thread run([&] {
        lumvane::core::RunOptions opts;
        opts.cancel = cancel;
        (void)opened->run_with({"hash-object", "x.slow"}, opts);
    });
    const auto filter_runs = [&] {
        return !live_processes([&](const ProcessInfo& p) {
                    return p.name == "sleep" && p.cwd == repo;
                }).empty();
    };
    EXPECT_TRUE(eventually(filter_runs));
    write_file(lock(), "");
    age_lock();
    EXPECT_EQ(stage(), "ok");
    EXPECT_FALSE(fs::exists(lock()));
    cancel.cancel();
    run.join();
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
    // As on a file system without leases: the kernel does not tell who has a file open.
    std::atomic<bool> no_leases{false};
    // As for a git on another machine: no process at all is in sight.
    std::atomic<bool> blind{false};
    // Told by the remover's file-system check: the repository lies where other
    // machines may work on it too.
    std::atomic<bool> shared{false};

    std::vector<pid_t> ids() const override {
        if (blind) return {};
        return OwnProcesses::ids();
    }
    bool all_in_sight() const override { return !own_namespace; }
    std::optional<bool> open_elsewhere(int fd) const override {
        if (no_leases) return std::nullopt;
        return Processes::open_elsewhere(fd);
    }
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
    Seen<UniqueFd> working_folder(pid_t pid) const override {
        if (pid == hidden) return {};
        return Processes::working_folder(pid);
    }
    Seen<std::string> environment(pid_t pid) const override {
        if (pid == hidden) return {};
        return Processes::environment(pid);
    }
    Seen<std::string> mount_namespace(pid_t pid) const override {
        if (pid == hidden) return {};
        return Processes::mount_namespace(pid);
    }
    Seen<std::string> pid_namespace(pid_t pid) const override {
        if (pid == hidden) return {};
        return Processes::pid_namespace(pid);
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

// A minute old, as a lock a killed git left behind, or an old work file;
// dated in the future for a negative age.
void make_old(const fs::path& file, int seconds = 60) {
    struct timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= seconds;
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << file;
}

void make_executable(const fs::path& file) {
    fs::permissions(file, fs::perms::owner_all, fs::perm_options::add);
}

// The dynamic loader that starts the machine's programs, when it is where
// this machine's kind keeps it.
std::optional<fs::path> dynamic_loader() {
    for (const char* path : {"/lib64/ld-linux-x86-64.so.2", "/lib/ld-linux-aarch64.so.1"}) {
        if (fs::exists(path)) return fs::path(path);
    }
    return std::nullopt;
}

}  // namespace

// The only lock files ever removed unasked are git's own in the repository's
// git folders, left behind by a git that was killed: never a file that a
// remote or an ssh banner names, never the target of a link, never one while
// a process has it open or works inside the repository (whatever path, bind
// mount or name led it there, whatever program it runs), never another
// user's, never one dated in the future or on a file system other machines
// share, and never one the engine cannot judge (a process it may not read,
// one in another mount namespace): those are offered to the user instead,
// unless a git (or what it started) is seen at work in the repository. A git
// at work elsewhere, or a daemon, keeps nothing.
TEST(StaleLocks, OnlyGitsOwnAbandonedLocksAreRemoved) {
    auto sight = std::make_shared<Blinkered>();
    lumvane::core::Git git = lumvane::testing::system_git();
    // Age is the one condition these rows do not test.
    git.stale_locks.minimum_age = std::chrono::seconds(0);
    git.stale_locks.processes = sight;
    git.stale_locks.shared_file_system = [sight](int) { return sight->shared.load(); };
    RepoAgent env(git);
    Holders holders;
    // A reference-transaction hook that holds its git's reference locks (as
    // a git does while it works) in the runs that ask for it.
    const std::string holding_hook =
        "#!/bin/sh\n[ \"$1\" = prepared ] && [ -n \"$LVHOLD\" ] && exec sleep 100000\n"
        "cat >/dev/null\n";

    enum class Needs { nothing, root, mounting, loader };
    struct Row {
        std::string name;
        // Makes the lock (and whatever else) in the repository; gives the
        // files that must outlive the request, with their contents.
        std::function<std::vector<std::pair<fs::path, std::string>>(const fs::path& repo)> setup;
        // The request.
        std::function<Result<json>(const std::string& id)> request;
        // The lock, from the repository's root.
        std::string lock;
        bool removed;
        // Whether a lock that stays is offered to the user, in the error.
        bool offered = false;
        // What the row takes beyond an ordinary user: root (giving a file to
        // another user), mounting folders (root, outside a container that
        // refuses it), or the dynamic loader where this test knows it.
        Needs needs = Needs::nothing;
        // Checks made once the answer and the lock are checked.
        std::function<void(const fs::path& repo, const std::string& id, const Result<json>&)> then =
            {};
        // Tries the row's own setup where some machines cannot make it: why
        // not, or nothing.
        std::function<std::optional<std::string>()> trial = {};
    };
    auto stage = [&](const std::string& id) {
        return env.call("changes.stage", {{"repositoryId", id}, {"paths", {"a.txt"}}});
    };
    auto old_file = [&](const fs::path& file, const std::string& content) {
        write_file(file, content);
        make_old(file);
        return std::make_pair(file, content);
    };
    using Kept = std::vector<std::pair<fs::path, std::string>>;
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
        return Kept{};
    };
    // Let go, the commit is made with its files.
    auto commit_kept = [&](const fs::path& repo, const std::string&, const Result<json>&) {
        write_file(release, "");
        auto status = committing->wait();
        EXPECT_EQ(status ? *status : -2, 0);
        EXPECT_EQ(git_ok(repo, {"log", "--format=%s"}), "otro\nuno\n");
        EXPECT_EQ(git_ok(repo, {"ls-tree", "-r", "--name-only", "HEAD"}), "a.txt\n");
        EXPECT_EQ(git_ok(repo, {"show", "HEAD:a.txt"}), "b\n");
    };
    // Shown the lock, the user has it removed; the write then goes through.
    auto removed_on_request = [&](const fs::path& repo, const std::string& id,
                                  const Result<json>& answer) {
        ASSERT_FALSE(answer);
        ASSERT_TRUE(answer.error().lock);
        const auto& shown = *answer.error().lock;
        EXPECT_EQ(outcome(env.call(
                      "repo.removeLock",
                      {{"repositoryId", id}, {"path", shown.path}, {"identity", shown.identity}})),
                  "ok");
        EXPECT_FALSE(fs::exists(repo / ".git/index.lock"));
        EXPECT_EQ(outcome(stage(id)), "ok");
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
             return Kept{old_file(repo / "Cargo.lock", "[[package]]\nmío = 1\n")};
         },
         [&](const std::string& id) {
             return env.call("remote.push", {{"repositoryId", id}});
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
             return Kept{old_file(repo / "sub/yarn.lock", "# yarn\nmío\n")};
         },
         [&](const std::string& id) {
             lumvane::testing::ScopedEnv no_ssh({{"GIT_SSH_COMMAND", std::nullopt}});
             return env.call("remote.fetch", {{"repositoryId", id}});
         },
         "", false},
        {"the index lock links to a work file",
         [&](const fs::path& repo) {
             auto kept = old_file(repo / "Cargo.lock", "mío\n");
             fs::create_symlink("../Cargo.lock", repo / ".git/index.lock");
             return Kept{kept};
         },
         stage, ".git/index.lock", false},
        {"the index lock links outside the repository",
         [&](const fs::path& repo) {
             auto kept = old_file(env.dir / ("fuera" + std::to_string(n) + ".lock"), "ajeno\n");
             fs::create_symlink(kept.first, repo / ".git/index.lock");
             return Kept{kept};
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
             return Kept{};
         },
         [&](const std::string& id) {
             return env.call("branch.create",
                             {{"repositoryId", id}, {"name", "otra"}, {"checkout", false}});
         },
         ".git/refs/heads/otra.lock", false, false},
        {"a live git run with --git-dir from elsewhere holds a reference lock",
         [&](const fs::path& repo) {
             write_file(repo / ".git/hooks/reference-transaction", holding_hook);
             make_executable(repo / ".git/hooks/reference-transaction");
             holders.start(
                 {"--git-dir=" + (repo / ".git").string(), "update-ref", "refs/heads/otra", "HEAD"},
                 env.dir.path(), {{"LVHOLD", "1"}});
             EXPECT_TRUE(
                 eventually([&] { return fs::exists(repo / ".git/refs/heads/otra.lock"); }));
             return Kept{};
         },
         [&](const std::string& id) {
             return env.call("branch.create",
                             {{"repositoryId", id}, {"name", "otra"}, {"checkout", false}});
         },
         ".git/refs/heads/otra.lock", false, false},
        {"another user's lock",
         [&](const fs::path& repo) {
             write_file(repo / ".git/index.lock", "");
             EXPECT_EQ(::chown((repo / ".git/index.lock").c_str(), 65534, 65534), 0);
             return Kept{};
         },
         stage, ".git/index.lock", false, false, Needs::root},
        {"a process of another user has it open",
         [&](const fs::path& repo) {
             write_file(repo / ".git/index.lock", "");
             // It works elsewhere: only the file it has open keeps the lock.
             auto& holder = holders.run("/bin/sh",
                                        {"-c", "exec 3<\"$1\"; exec sleep 100000", "sh",
                                         (repo / ".git/index.lock").string()},
                                        env.dir.path());
             EXPECT_TRUE(holds_open(holder.pid(), repo / ".git/index.lock"));
             sight->strangers = holder.pid();
             return Kept{};
         },
         stage, ".git/index.lock", false},
        {"without leases, a program working elsewhere has it open",
         [&](const fs::path& repo) {
             write_file(repo / ".git/index.lock", "");
             sight->no_leases = true;
             auto& holder = holders.run("/bin/sh",
                                        {"-c", "exec 3<\"$1\"; exec sleep 100000", "sh",
                                         (repo / ".git/index.lock").string()},
                                        env.dir.path());
             EXPECT_TRUE(holds_open(holder.pid(), repo / ".git/index.lock"));
             return Kept{};
         },
         stage, ".git/index.lock", false},
        {"without leases, nobody has it open",
         [&](const fs::path& repo) {
             write_file(repo / ".git/index.lock", "");
             sight->no_leases = true;
             holders.run("/bin/sh", {"-c", "exec sleep 100000"}, env.dir.path());
             return Kept{};
         },
         stage, ".git/index.lock", true},
        {"a git of the engine's user that cannot be looked at",
         [&](const fs::path& repo) {
             write_file(repo / ".git/index.lock", "");
             sight->hidden = holders.start({"hash-object", "--stdin"}, env.dir.path()).pid();
             return Kept{};
         },
         stage, ".git/index.lock", false, true},
        {"the engine runs in a PID namespace of its own",
         [&](const fs::path& repo) {
             write_file(repo / ".git/index.lock", "");
             sight->own_namespace = true;
             return Kept{};
         },
         stage, ".git/index.lock", false, true},
        {"a live git elsewhere, whose arguments name the repository only as words",
         [&](const fs::path& repo) {
             write_file(repo / ".git/index.lock", "");
             const pid_t pid = holders
                                   .start({"hash-object", "--stdin", "--", "-C", repo.string(),
                                           "--git-dir", (repo / ".git").string()},
                                          env.dir.path())
                                   .pid();
             const fs::path cmdline = "/proc/" + std::to_string(pid) + "/cmdline";
             EXPECT_TRUE(eventually(
                 [&] { return read_file(cmdline).find("hash-object") != std::string::npos; }));
             return Kept{};
         },
         stage, ".git/index.lock", true},
        {"a git at work in another repository",
         [&](const fs::path& repo) {
             const fs::path other = env.dir / ("otro" + std::to_string(n));
             init_repo(other);
             const pid_t pid = holders.start({"cat-file", "--batch"}, other).pid();
             const fs::path cmdline = "/proc/" + std::to_string(pid) + "/cmdline";
             EXPECT_TRUE(eventually(
                 [&] { return read_file(cmdline).find("cat-file") != std::string::npos; }));
             write_file(repo / ".git/index.lock", "");
             return Kept{};
         },
         stage, ".git/index.lock", true},
        {"git's credential cache daemon runs",
         [&](const fs::path& repo) {
             const fs::path socket = env.dir / ("cache" + std::to_string(n)) / "socket";
             holders.start({"credential-cache--daemon", socket.string()}, env.dir.path());
             EXPECT_TRUE(eventually([&] { return fs::exists(socket); }));
             write_file(repo / ".git/index.lock", "");
             return Kept{};
         },
         stage, ".git/index.lock", true},
        {"a git commits through a bind mount of the repository",
         [&](const fs::path& repo) {
             const fs::path at = mounted();
             EXPECT_TRUE(holders.bind(repo, at)) << std::strerror(errno);
             return commit_held(repo, [&](const Vars& vars) -> lumvane::base::Child& {
                 return holders.start(commit, at, vars);
             });
         },
         stage, ".git/index.lock", false, false, Needs::mounting, commit_kept},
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
         stage, ".git/index.lock", false, false, Needs::mounting, commit_kept},
        {"a program works in a bind mount of a folder inside the repository",
         [&](const fs::path& repo) {
             fs::create_directories(repo / "sub");
             const fs::path at = mounted();
             EXPECT_TRUE(holders.bind(repo / "sub", at)) << std::strerror(errno);
             write_file(repo / ".git/index.lock", "");
             holders.run("/bin/sh", {"-c", "exec sleep 100000"}, at);
             return Kept{};
         },
         stage, ".git/index.lock", false, true, Needs::mounting},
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
         stage, ".git/index.lock", false, true, Needs::mounting, commit_kept,
         [&] {
             const fs::path from = env.dir / "prueba-origen", at = env.dir / "prueba-montado";
             fs::create_directories(from);
             fs::create_directories(at);
             return why_not_run("/usr/bin/unshare",
                                {"-m", "--propagation", "private", "/bin/sh", "-c",
                                 "mount --bind \"$1\" \"$2\" && cd \"$2\" && exec \"$3\" --version",
                                 "sh", from.string(), at.string(), system_git_path().string()});
         }},
        {"a git started through a link named g commits",
         [&](const fs::path& repo) {
             const fs::path g = env.dir / ("enlace" + std::to_string(n)) / "g";
             fs::create_directories(g.parent_path());
             fs::create_symlink(system_git_path(), g);
             return commit_held(repo, [&](const Vars& vars) -> lumvane::base::Child& {
                 return holders.run(g.string(), commit, repo, vars);
             });
         },
         stage, ".git/index.lock", false, false, Needs::nothing, commit_kept},
        // Not told a git by its name: offered, asking first.
        {"a copy of git under another name commits",
         [&](const fs::path& repo) {
             const fs::path copy = env.dir / ("copia" + std::to_string(n)) / "herramienta";
             fs::create_directories(copy.parent_path());
             fs::copy_file(system_git_path(), copy);
             return commit_held(repo, [&](const Vars& vars) -> lumvane::base::Child& {
                 return holders.run(copy.string(), commit, repo, vars);
             });
         },
         stage, ".git/index.lock", false, true, Needs::nothing, commit_kept},
        {"a git started through the dynamic loader commits",
         [&](const fs::path& repo) {
             return commit_held(repo, [&](const Vars& vars) -> lumvane::base::Child& {
                 std::vector<std::string> args = {system_git_path().string()};
                 args.insert(args.end(), commit.begin(), commit.end());
                 return holders.run(dynamic_loader()->string(), args, repo, vars);
             });
         },
         stage, ".git/index.lock", false, true, Needs::loader, commit_kept},
        {"a program made the lock, closed it and writes later",
         [&](const fs::path& repo) {
             holders.run("/bin/sh", {"-c", ": > .git/index.lock; exec sleep 100000"}, repo);
             EXPECT_TRUE(eventually([&] { return fs::exists(repo / ".git/index.lock"); }));
             return Kept{};
         },
         stage, ".git/index.lock", false, true},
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
             return Kept{};
         },
         stage, ".git/index.lock", false, true, Needs::mounting, removed_on_request,
         [] {
             return why_not_run("/usr/bin/unshare", {"-m", "sleep", "0"});
         }},
        {"a program of the engine's user that cannot be looked at",
         [&](const fs::path& repo) {
             write_file(repo / ".git/index.lock", "");
             sight->hidden = holders.run("/bin/cat", {}, env.dir.path()).pid();
             return Kept{};
         },
         stage, ".git/index.lock", false, true, Needs::nothing, removed_on_request},
        {"a lock dated in the future",
         [&](const fs::path& repo) {
             write_file(repo / ".git/index.lock", "");
             make_old(repo / ".git/index.lock", -86400);
             return Kept{};
         },
         stage, ".git/index.lock", false, true, Needs::nothing,
         [&](const fs::path& repo, const std::string& id, const Result<json>& answer) {
             ASSERT_FALSE(answer);
             ASSERT_TRUE(answer.error().lock);
             EXPECT_FALSE(answer.error().lock->age_seconds.has_value());
             removed_on_request(repo, id, answer);
         }},
        {"an abandoned index lock on a file system other machines share",
         [&](const fs::path& repo) {
             write_file(repo / ".git/index.lock", "");
             sight->shared = true;
             return Kept{};
         },
         stage, ".git/index.lock", false, true, Needs::nothing, removed_on_request},
        // Emulated: no process of the machine is in sight, as for a git on
        // another one.
        {"a git on another machine commits where the repository is shared",
         [&](const fs::path& repo) {
             sight->shared = true;
             sight->blind = true;
             return commit_held(repo, [&](const Vars& vars) -> lumvane::base::Child& {
                 return holders.start(commit, repo, vars);
             });
         },
         stage, ".git/index.lock", false, true, Needs::nothing, commit_kept},
        {"an abandoned index lock",
         [&](const fs::path& repo) {
             write_file(repo / ".git/index.lock", "");
             return Kept{};
         },
         stage, ".git/index.lock", true},
    };
    const bool may_mount = mounting_permitted();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if ((row.needs == Needs::root && ::geteuid() != 0) ||
            (row.needs == Needs::mounting && !may_mount) ||
            (row.needs == Needs::loader && !dynamic_loader())) {
            std::cout << "not run: " << row.name
                      << " (takes root, mounting, or a dynamic loader this test knows)\n";
            continue;
        }
        if (row.trial) {
            if (const auto why = row.trial()) {
                std::cout << "not run: " << row.name << " (its setup cannot be made here: " << *why
                          << ")\n";
                continue;
            }
        }
        const fs::path repo = env.dir / ("repo" + std::to_string(++n));
        init_repo(repo);
        commit_files(repo, {{"a.txt", "a\n"}}, "uno");
        write_file(repo / "a.txt", "b\n");
        const std::string id = env.add(repo);
        const auto kept = row.setup(repo);
        const Result<json> answer = row.request(id);
        if (row.lock == ".git/index.lock") {
            EXPECT_EQ(outcome(answer), row.removed ? "ok" : row.offered ? kBlocked : kBusy);
        } else {
            EXPECT_NE(outcome(answer), "ok");
        }
        if (!row.lock.empty()) {
            const bool there = fs::exists(fs::symlink_status(repo / row.lock));
            EXPECT_EQ(there, !row.removed) << row.lock;
        }
        const bool offered = !answer && answer.error().lock.has_value();
        EXPECT_EQ(offered, row.offered);
        if (offered) {
            // The file named, as the user reads it, and its age when it can
            // be known.
            EXPECT_EQ(answer.error().lock->path, (repo / row.lock).string());
            EXPECT_EQ(answer.error().code, lumvane::core::ErrorCode::RepoBusy);
            const std::string named =
                "El archivo de bloqueo «" + (repo / row.lock).string() + "» " +
                (answer.error().lock->age_seconds
                     ? "se creó hace "
                     : "tiene una fecha posterior a la hora de este equipo, así que no se sabe "
                       "cuándo se creó.");
            EXPECT_EQ(answer.error().detail.value_or("").substr(0, named.size()), named);
            const bool says_shared = answer.error().detail.value_or("").find(
                                         "comparten otros equipos") != std::string::npos;
            EXPECT_EQ(says_shared, sight->shared.load());
        }
        for (const auto& [file, content] : kept) {
            EXPECT_TRUE(fs::exists(file)) << file;
            if (fs::exists(file)) {
                EXPECT_EQ(read_file(file), content) << file;
            }
        }
        if (row.then) row.then(repo, id, answer);
        holders.end();
        committing = nullptr;
        sight->hidden = 0;
        sight->strangers = 0;
        sight->own_namespace = false;
        sight->no_leases = false;
        sight->blind = false;
        sight->shared = false;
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
    EXPECT_EQ(outcome(stage(env.add(linked))), "ok");
    EXPECT_FALSE(fs::exists(lock));
    EXPECT_EQ(git_ok(linked, {"status", "--porcelain", "--", "a.txt"}), "M  a.txt\n");
}

// Asked to remove a lock it showed, the engine removes that very file only:
// never one made again or written to since, one a process has open, a file
// that is not one of git's locks in the repository, or what a link names.
TEST(StaleLocks, RemovalOnTheUsersWordTakesOnlyTheFileShown) {
    lumvane::core::Git git = lumvane::testing::system_git();
    git.stale_locks.processes = std::make_shared<OwnProcesses>();
    RepoAgent env(git);
    Holders holders;
    struct Row {
        std::string name;
        // Changes the lock after it was shown; gives the path to ask for.
        std::function<fs::path(const fs::path& repo, const fs::path& lock)> after;
        std::string answer;
        // Whether the lock the user was shown is still there afterwards.
        bool stays;
    };
    const std::string changed =
        "REPO_BUSY El archivo de bloqueo (index.lock) ha cambiado desde que se mostró: otro "
        "programa lo está usando. No se ha quitado.";
    const std::string not_a_lock =
        "INVALID_PARAMS Ese archivo no es un archivo de bloqueo de "
        "Git de este repositorio.";
    int n = 0;
    // Files a row makes that must be left as they are.
    std::vector<std::pair<fs::path, std::string>> kept;
    const Row rows[] = {
        {"as shown", [](const fs::path&, const fs::path& lock) { return lock; }, "ok", false},
        {"made again",
         [](const fs::path&, const fs::path& lock) {
             // Kept aside first, so that the new file cannot take its inode.
             fs::rename(lock, lock.parent_path() / "apartado");
             write_file(lock, "");
             make_old(lock);
             return lock;
         },
         changed, true},
        {"written to",
         [](const fs::path&, const fs::path& lock) {
             write_file(lock, "DIRC");
             return lock;
         },
         changed, true},
        {"open in a process",
         [&](const fs::path& repo, const fs::path& lock) {
             auto& holder =
                 holders.run("/bin/sh", {"-c", "exec 3<.git/index.lock; exec sleep 100000"}, repo);
             EXPECT_TRUE(holds_open(holder.pid(), lock));
             return lock;
         },
         "REPO_BUSY Un programa tiene abierto el archivo de bloqueo (index.lock). No se ha "
         "quitado: espera a que termine.",
         true},
        {"a work file named like a lock",
         [&](const fs::path& repo, const fs::path&) {
             write_file(repo / "Cargo.lock", "mío\n");
             kept.emplace_back(repo / "Cargo.lock", "mío\n");
             return repo / "Cargo.lock";
         },
         not_a_lock, true},
        {"a way out of the git folder",
         [&](const fs::path& repo, const fs::path&) {
             write_file(repo / "Cargo.lock", "mío\n");
             kept.emplace_back(repo / "Cargo.lock", "mío\n");
             return repo / ".git/refs/../../Cargo.lock";
         },
         not_a_lock, true},
        {"a relative path",
         [](const fs::path&, const fs::path&) { return fs::path(".git/index.lock"); }, not_a_lock,
         true},
        {"a link in place of the lock",
         [&](const fs::path&, const fs::path& lock) {
             const fs::path target = env.dir / ("destino" + std::to_string(n) + ".lock");
             write_file(target, "ajeno\n");
             kept.emplace_back(target, "ajeno\n");
             fs::rename(lock, lock.parent_path() / "apartado");
             fs::create_symlink(target, lock);
             return lock;
         },
         "INVALID_PARAMS «" + std::string("{lock}") +
             "» no es un archivo de bloqueo que Lumvane "
             "pueda quitar.",
         true},
        {"gone already",
         [](const fs::path&, const fs::path& lock) {
             fs::remove(lock);
             return lock;
         },
         "ok", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path repo = env.dir / ("repo" + std::to_string(++n));
        init_repo(repo);
        commit_files(repo, {{"a.txt", "a\n"}}, "uno");
        write_file(repo / "a.txt", "b\n");
        const std::string id = env.add(repo);
        const fs::path lock = repo / ".git/index.lock";
        write_file(lock, "");
        make_old(lock);
        // A process that works in the repository keeps it, and the error
        // shows it, and names that process for the confirmation.
        const pid_t working = holders.run("/bin/sh", {"-c", "exec sleep 100000"}, repo).pid();
        const auto shown = env.call("changes.stage", {{"repositoryId", id}, {"paths", {"a.txt"}}});
        ASSERT_FALSE(shown);
        ASSERT_TRUE(shown.error().lock);
        ASSERT_EQ(shown.error().processes.size(), 1u);
        EXPECT_EQ(shown.error().processes[0].pid, working);
        EXPECT_FALSE(shown.error().processes[0].git);
        const fs::path asked = row.after(repo, lock);
        std::string expected = row.answer;
        if (auto at = expected.find("{lock}"); at != std::string::npos) {
            expected.replace(at, 6, asked.string());
        }
        EXPECT_EQ(
            outcome(env.call("repo.removeLock", {{"repositoryId", id},
                                                 {"path", asked.string()},
                                                 {"identity", shown.error().lock->identity}})),
            expected);
        EXPECT_EQ(fs::exists(fs::symlink_status(lock)), row.stays);
        for (const auto& [file, content] : kept) {
            EXPECT_TRUE(fs::exists(file)) << file;
            if (fs::exists(file)) {
                EXPECT_EQ(read_file(file), content) << file;
            }
        }
        kept.clear();
        holders.end();
    }
}

namespace {

// The identity the engine gives a lock file in its errors (device, inode,
// modification time), for a removal asked for without such an error: an app
// that was shown the file earlier.
std::string identity_of(const fs::path& file) {
    struct stat st;
    EXPECT_EQ(::lstat(file.c_str(), &st), 0) << file;
    char text[96];
    std::snprintf(text, sizeof text, "%llu:%llu:%lld.%09ld",
                  static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino),
                  static_cast<long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec);
    return text;
}

// Lets go of whoever waits reading the named pipe.
void release(const fs::path& fifo) {
    UniqueFd end(::open(fifo.c_str(), O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(end.valid()) << fifo;
    ASSERT_EQ(::write(end.get(), "\n", 1), 1);
}

}  // namespace

// A "git commit -a" that waits on its pre-commit hook or on its message
// editor has closed its index lock and will come back to it. While it, or
// what it started, works in the repository, the lock is neither offered nor
// removed when asked for: the error names that git first, with its command
// line, then what it started, then the terminal's shell it was typed in.
TEST(StaleLocks, AGitAtWorkKeepsItsLockAndIsNamedFirst) {
    lumvane::core::Git git = lumvane::testing::system_git();
    git.stale_locks.processes = std::make_shared<OwnProcesses>();
    RepoAgent env(git);
    Holders holders;
    const std::string git_path = system_git_path().string();
    struct Case {
        std::string name;
        // The commit waits in its editor, else in its hook.
        bool editor;
        // Typed in a terminal whose shell works in the repository, else run
        // from elsewhere with -C.
        bool terminal;
    };
    const Case cases[] = {
        {"its hook waits, typed in a terminal", false, true},
        {"its editor waits, typed in a terminal", true, true},
        {"its hook waits, run from elsewhere with -C", false, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path repo = env.dir / ("repo" + std::to_string(++n));
        init_repo(repo);
        commit_files(repo, {{"a.txt", "a\n"}}, "uno");
        write_file(repo / "a.txt", "b\n");
        const std::string id = env.add(repo);
        const fs::path held = env.dir / ("en-espera" + std::to_string(n));
        const fs::path go = env.dir / ("seguir" + std::to_string(n));
        const fs::path done = env.dir / ("hecho" + std::to_string(n));
        ASSERT_EQ(::mkfifo(go.c_str(), 0600), 0);
        // Waiting reads the pipe: no process comes and goes meanwhile.
        const std::string wait = ": > \"$LVHELD\"\nread line < \"$LVGO\"\n";
        std::vector<std::string> args = {"commit", "-a", "-q"};
        std::vector<std::pair<std::string, std::string>> vars = {{"LVHELD", held.string()},
                                                                 {"LVGO", go.string()}};
        if (c.editor) {
            const fs::path editor = env.dir / ("editor" + std::to_string(n));
            write_file(editor, "#!/bin/sh\n" + wait + "echo 'del editor' > \"$1\"\n");
            make_executable(editor);
            vars.emplace_back("GIT_EDITOR", editor.string());
        } else {
            write_file(repo / ".git/hooks/pre-commit", "#!/bin/sh\n" + wait);
            make_executable(repo / ".git/hooks/pre-commit");
            args.insert(args.end(), {"-m", "otro"});
        }
        pid_t shell = 0;
        lumvane::base::Child* committing = nullptr;
        std::string command = git_path;
        if (c.terminal) {
            std::vector<std::string> typed = {"-c",
                                              "\"$0\" \"$@\"; echo $? > \"$LVDONE\"; exec sleep "
                                              "100000",
                                              git_path};
            typed.insert(typed.end(), args.begin(), args.end());
            vars.emplace_back("LVDONE", done.string());
            shell = holders.run("/bin/bash", typed, repo, vars).pid();
        } else {
            args.insert(args.begin(), {"-C", repo.string()});
            committing = &holders.start(args, env.dir.path(), vars);
        }
        for (const auto& arg : args) command += " " + arg;
        ASSERT_TRUE(eventually([&] { return fs::exists(held); }, std::chrono::seconds(60)));
        const fs::path lock = repo / ".git/index.lock";
        ASSERT_TRUE(fs::exists(lock));
        make_old(lock);

        const auto answer = env.call("changes.stage", {{"repositoryId", id}, {"paths", {"a.txt"}}});
        EXPECT_EQ(outcome(answer), kBusy);
        ASSERT_FALSE(answer);
        EXPECT_FALSE(answer.error().lock.has_value());
        const auto& seen = answer.error().processes;
        // The git, what it started (the hook or the editor), the terminal's shell.
        ASSERT_EQ(seen.size(), c.terminal ? 3u : 2u);
        EXPECT_EQ(seen[0].name, "git");
        EXPECT_EQ(seen[0].command, command);
        EXPECT_TRUE(seen[0].git);
        EXPECT_TRUE(seen[1].git);
        EXPECT_GT(seen[1].pid, seen[0].pid);
        const std::string named = "«" + command + "» (proceso " + std::to_string(seen[0].pid) + ")";
        const std::string detail = answer.error().detail.value_or("");
        EXPECT_NE(detail.find(named + " está trabajando en la carpeta del repositorio."),
                  std::string::npos)
            << detail;
        if (c.terminal) {
            EXPECT_EQ(seen[2].pid, shell);
            EXPECT_EQ(seen[2].name, "bash");
            EXPECT_FALSE(seen[2].git);
            EXPECT_NE(detail.find("«bash» (proceso " + std::to_string(shell) + ")"),
                      std::string::npos)
                << detail;
        }

        // Asked for by an app that was shown the file before, the removal is
        // refused, naming the git.
        const auto removal = env.call(
            "repo.removeLock",
            {{"repositoryId", id}, {"path", lock.string()}, {"identity", identity_of(lock)}});
        EXPECT_EQ(outcome(removal),
                  "REPO_BUSY " + named +
                      " está trabajando en el repositorio. No se ha quitado el bloqueo "
                      "(index.lock): deja que termine o ciérralo.");
        ASSERT_FALSE(removal);
        EXPECT_FALSE(removal.error().lock.has_value());
        ASSERT_EQ(removal.error().processes.size(), seen.size());
        for (size_t i = 0; i < seen.size(); ++i) {
            EXPECT_EQ(removal.error().processes[i].pid, seen[i].pid);
        }
        EXPECT_TRUE(fs::exists(lock));

        // Let go, the commit is made with its files.
        release(go);
        if (committing) {
            auto status = committing->wait();
            EXPECT_EQ(status ? *status : -2, 0);
        } else {
            ASSERT_TRUE(
                eventually([&] { return !read_file(done).empty(); }, std::chrono::seconds(60)));
            EXPECT_EQ(read_file(done), "0\n");
        }
        EXPECT_EQ(git_ok(repo, {"log", "--format=%s"}),
                  std::string(c.editor ? "del editor" : "otro") + "\nuno\n");
        EXPECT_EQ(git_ok(repo, {"show", "HEAD:a.txt"}), "b\n");
        EXPECT_EQ(git_ok(repo, {"status", "--porcelain"}), "");
        holders.end();
    }
}

namespace {

// The test's own processes, telling once the remover first reads where one
// chosen process stands in the tree.
class Watching : public OwnProcesses {
  public:
    std::atomic<pid_t> watched{0};
    mutable std::promise<void> met;

    Seen<lumvane::core::stale_lock::Lineage> lineage(pid_t pid) const override {
        if (pid == watched && !told_.exchange(true)) met.set_value();
        return Processes::lineage(pid);
    }

  private:
    mutable std::atomic<bool> told_{false};
};

}  // namespace

// A run of the engine is its own from the moment it starts: a lock met while
// it is being registered is not kept for it. Here the start is held until
// the remover has come upon the new child.
TEST(StaleLocks, TheEnginesRunsAreItsOwnFromTheirStart) {
    TempDir dir;
    const fs::path repo = dir / "proj";
    init_repo(repo);
    commit_files(repo, {{"a.txt", "a\n"}}, "uno");
    const fs::path lock = repo / ".git/index.lock";
    write_file(lock, "");
    make_old(lock);
    auto sight = std::make_shared<Watching>();
    lumvane::core::stale_lock::Policy policy;
    policy.processes = sight;
    const auto folders = lumvane::core::stale_lock::folders_of(repo, repo / ".git");
    const auto candidate = lumvane::core::stale_lock::located(lock, folders);
    ASSERT_TRUE(candidate);
    lumvane::core::stale_lock::OwnRuns own;
    std::promise<void> spawned;
    std::optional<lumvane::base::Child> kept;
    // Registered until the remover is done.
    std::optional<lumvane::core::stale_lock::OwnRuns::Entry> registered;

    std::thread starting([&] {
        auto [child, entry] = own.started(repo, [&] {
            lumvane::base::SpawnSpec spec;
            spec.program = "/bin/sh";
            spec.args = {"-c", "exec sleep 100000"};
            spec.cwd = repo;
            auto started = lumvane::base::spawn(spec);
            if (started) sight->watched = started->pid();
            spawned.set_value();
            // Registered only once the remover has seen it.
            (void)sight->met.get_future().wait_for(std::chrono::seconds(60));
            return started;
        });
        ASSERT_TRUE(child);
        kept.emplace(std::move(*child));
        registered.emplace(std::move(entry));
    });
    spawned.get_future().wait();
    const auto verdict = lumvane::core::stale_lock::settle(*candidate, folders, &own, policy);
    starting.join();
    EXPECT_TRUE(verdict.removed);
    EXPECT_FALSE(fs::exists(lock));
    ASSERT_TRUE(kept);
    kept->signal(SIGKILL);
    (void)kept->wait();
}

// What the window is told, as the engine writes it: the processes at work
// where the lock is, and a lock whose age cannot be known.
TEST(StaleLocks, TheAnswerCarriesTheProcessesAndAnUnknownAge) {
    TempDir dir;
    Holders holders;
    const fs::path repo = dir / "proj";
    init_repo(repo);
    commit_files(repo, {{"a.txt", "a\n"}}, "uno");
    write_file(repo / "a.txt", "b\n");
    EngineProcess e(LUMVANE_AGENT_BINARY, {"--data-dir", (dir / "data").string()});
    const json opened = e.call("repo.open", {{"path", repo.string()}});
    ASSERT_TRUE(opened.contains("result")) << opened.dump();
    const json stage = {{"repositoryId", opened["result"]["id"]}, {"paths", {"a.txt"}}};

    // Dated in the future: offered at once, of no known age.
    const fs::path lock = repo / ".git/index.lock";
    write_file(lock, "");
    make_old(lock, -3600);
    const json future = e.call("changes.stage", stage);
    ASSERT_TRUE(future.contains("error")) << future.dump();
    EXPECT_EQ(future["error"]["data"]["kind"], "REPO_BUSY");
    EXPECT_EQ(future["error"]["data"]["lock"]["ageSeconds"], json(nullptr)) << future.dump();
    EXPECT_EQ(future["error"]["data"]["lock"]["path"], lock.string());
    fs::remove(lock);

    // A git waiting on its hook.
    const fs::path held = dir / "en-espera", go = dir / "seguir";
    ASSERT_EQ(::mkfifo(go.c_str(), 0600), 0);
    write_file(repo / ".git/hooks/pre-commit",
               "#!/bin/sh\n: > \"$LVHELD\"\nread line < \"$LVGO\"\n");
    make_executable(repo / ".git/hooks/pre-commit");
    auto& committing =
        holders.start({"-C", repo.string(), "commit", "-a", "-q", "-m", "otro"}, dir.path(),
                      {{"LVHELD", held.string()}, {"LVGO", go.string()}});
    ASSERT_TRUE(eventually([&] { return fs::exists(held); }, std::chrono::seconds(60)));
    const json busy = e.call("changes.stage", stage);
    ASSERT_TRUE(busy.contains("error")) << busy.dump();
    const json& data = busy["error"]["data"];
    EXPECT_EQ(data["kind"], "REPO_BUSY");
    EXPECT_FALSE(data.contains("lock")) << busy.dump();
    ASSERT_TRUE(data.contains("processes")) << busy.dump();
    ASSERT_EQ(data["processes"].size(), 2u) << busy.dump();
    EXPECT_EQ(data["processes"][0], json({{"pid", committing.pid()},
                                          {"name", "git"},
                                          {"command", system_git_path().string() + " -C " +
                                                          repo.string() + " commit -a -q -m otro"},
                                          {"git", true}}));
    EXPECT_EQ(data["processes"][1]["git"], true);
    release(go);
    auto status = committing.wait();
    EXPECT_EQ(status ? *status : -2, 0);
}

// A configuration write that meets a configuration lock left behind is
// handled as any other: the lock is removed when nobody could be using it,
// else named. A push of a new branch, which sets the branch's upstream once
// the branch is on the remote, never answers plain success without it.
TEST(StaleLocks, AConfigurationLockIsHandledLikeAnyOther) {
    lumvane::core::Git git = lumvane::testing::system_git();
    git.stale_locks.processes = std::make_shared<OwnProcesses>();
    RepoAgent env(git);
    Holders holders;
    for (const bool in_use : {false, true}) {
        SCOPED_TRACE(in_use ? "a program works in the repository" : "nobody uses it");
        const fs::path repo = env.dir / (in_use ? "usado" : "libre");
        const fs::path remote = env.dir / (in_use ? "usado.git" : "libre.git");
        fs::create_directories(remote);
        git_ok(remote, {"init", "-q", "--bare", "-b", "main"});
        init_repo(repo);
        commit_files(repo, {{"a.txt", "a\n"}}, "uno");
        git_ok(repo, {"remote", "add", "origin", "file://" + remote.string()});
        git_ok(repo, {"checkout", "-q", "-b", "nueva"});
        const std::string head = commit_files(repo, {{"b.txt", "b\n"}}, "dos");
        const std::string id = env.add(repo);
        const fs::path lock = repo / ".git/config.lock";
        write_file(lock, "");
        make_old(lock, 90);
        if (in_use) holders.run("/bin/sh", {"-c", "exec sleep 100000"}, repo);

        const auto pushed = env.call("remote.push", {{"repositoryId", id}});
        EXPECT_EQ(git_line(remote, {"rev-parse", "nueva"}), head);
        const auto upstream = [&] {
            return lumvane::testing::git(repo, {"rev-parse", "--abbrev-ref", "nueva@{upstream}"});
        };
        if (!in_use) {
            EXPECT_EQ(outcome(pushed), "ok");
            EXPECT_FALSE(fs::exists(lock));
            EXPECT_EQ(upstream().out, "origin/nueva\n");
            continue;
        }
        EXPECT_EQ(outcome(pushed),
                  "REPO_BUSY La rama «nueva» se ha subido a «origin», pero no ha quedado vinculada "
                  "a su rama remota: El repositorio está bloqueado (config.lock): puede que otro "
                  "programa lo esté usando.");
        ASSERT_FALSE(pushed);
        ASSERT_TRUE(pushed.error().lock);
        EXPECT_EQ(pushed.error().lock->path, lock.string());
        EXPECT_NE(upstream().exit_code, 0);
        // Removed on the user's word, the push again sets the upstream.
        EXPECT_EQ(
            outcome(env.call("repo.removeLock", {{"repositoryId", id},
                                                 {"path", lock.string()},
                                                 {"identity", pushed.error().lock->identity}})),
            "ok");
        EXPECT_EQ(outcome(env.call("remote.push", {{"repositoryId", id}})), "ok");
        EXPECT_EQ(upstream().out, "origin/nueva\n");
    }
}

// Many programs at work in the repository: the error names the first eight,
// by process id, and says how many more there are.
TEST(StaleLocks, AtMostEightProcessesAreNamed) {
    lumvane::core::Git git = lumvane::testing::system_git();
    git.stale_locks.processes = std::make_shared<OwnProcesses>();
    RepoAgent env(git);
    Holders holders;
    const fs::path repo = env.dir / "proj";
    init_repo(repo);
    commit_files(repo, {{"a.txt", "a\n"}}, "uno");
    write_file(repo / "a.txt", "b\n");
    const std::string id = env.add(repo);
    write_file(repo / ".git/index.lock", "");
    make_old(repo / ".git/index.lock");
    std::vector<pid_t> working;
    for (int i = 0; i < 10; ++i) working.push_back(holders.run("/bin/cat", {}, repo).pid());
    std::sort(working.begin(), working.end());

    const auto answer = env.call("changes.stage", {{"repositoryId", id}, {"paths", {"a.txt"}}});
    EXPECT_EQ(outcome(answer), kBlocked);
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().lock.has_value());
    std::vector<pid_t> named;
    for (const auto& p : answer.error().processes) named.push_back(p.pid);
    EXPECT_EQ(named, std::vector<pid_t>(working.begin(), working.begin() + 8));
    const std::string detail = answer.error().detail.value_or("");
    EXPECT_NE(detail.find("«cat» (proceso " + std::to_string(working[7]) + ") y 2 más."),
              std::string::npos)
        << detail;
}
