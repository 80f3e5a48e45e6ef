// The connected account's token against a GitHub stand-in that demands it:
// fetch, push, check and pull work only through git's inline credential
// helper, and the token shows up on no command line and in no written file.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <set>

#include "core/run_folder.h"
#include "remote_fixture.h"
#include "testing/github_git_fake.h"
#include "testing/mounts.h"
#include "testing/processes.h"

namespace {

using namespace remote_fixture;
using lumvane::testing::GithubGitFake;

constexpr const char* kToken = "ghp_lumvaneProtocolSecret42";

class RemoteToken : public RemoteFixture {
  protected:
    GithubGitFake github{"ana", kToken};
    fs::path served;

    void SetUp() override {
        RemoteFixture::SetUp();
        served = github.bare("ana", "proyecto");
        git_ok(work, {"remote", "add", "origin", GithubGitFake::url("ana", "proyecto")});
    }
    // The engine's temporary and (private) runtime folders, of this test
    // alone, set in `env`.
    fs::path temp, runtime;
    std::vector<std::pair<std::string, std::string>> own_folders_env() {
        temp = dir / "tmp";
        runtime = dir / "run";
        fs::create_directories(temp);
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
        auto env = github.git_env();
        env.emplace_back("TMPDIR", temp.string());
        env.emplace_back("XDG_RUNTIME_DIR", runtime.string());
        return env;
    }
    // The folders in both whose names start with `prefix`, sorted.
    std::vector<fs::path> run_folders(const std::string& prefix) const {
        std::vector<fs::path> found;
        for (const fs::path& parent : {temp, runtime}) {
            for (const auto& entry : fs::directory_iterator(parent)) {
                if (entry.path().filename().string().starts_with(prefix)) {
                    found.push_back(entry.path());
                }
            }
        }
        std::sort(found.begin(), found.end());
        return found;
    }
    void connect(EngineProcess& e, const std::string& login) {
        json account = {
            {"kind", "github"}, {"host", "github.com"}, {"username", login}, {"token", kToken}};
        ASSERT_EQ(e.call("accounts.configure", {{"accounts", json::array({account})}})["result"],
                  json({{"ok", true}}));
    }
};

}  // namespace

TEST_F(RemoteToken, TheOwnersTokenGoesOnlyThroughTheHelper) {
    auto& e = start(github.git_env());
    connect(e, "Ana");
    EXPECT_EQ(e.call("remote.check", with_repo({{"remote", "origin"}}))["result"],
              json({{"connected", true}}));
    ASSERT_EQ(e.call("remote.push", with_repo())["result"], json({{"ok", true}}));

    // Someone else's commit, straight into the served repository.
    fs::path other = dir / "other";
    git_ok(dir.path(), {"clone", "-q", served.string(), other.string()});
    std::string theirs = commit_files(other, {{"b.txt", "otro\n"}}, "de otro");
    git_ok(other, {"push", "-q", "origin", "main"});

    ASSERT_EQ(e.call("remote.fetch", with_repo())["result"], json({{"ok", true}}));
    json preview = e.call("preview.pull", with_repo())["result"];
    EXPECT_EQ(preview["commitCount"], 1);
    EXPECT_EQ(
        e.call("remote.pull", with_repo({{"previewToken", preview["token"]}}))["result"]["head"],
        theirs);

    auto requests = github.requests();
    size_t authenticated = 0;
    for (const auto& r : requests) {
        EXPECT_FALSE(r["tokenInPath"].get<bool>()) << r.dump();
        EXPECT_EQ(r["tokenInCommandLines"], json::array()) << r.dump();
        if (r["auth"] == "ok") ++authenticated;
    }
    EXPECT_GE(authenticated, 4u);
    EXPECT_EQ(lumvane::testing::files_containing(data, kToken), std::vector<fs::path>{});
    EXPECT_EQ(lumvane::testing::files_containing(work, kToken), std::vector<fs::path>{});
}

TEST_F(RemoteToken, WithoutTheOwnersAccountTheServerRefuses) {
    auto& e = start(github.git_env());
    const json refused = {{"connected", false},
                          {"errorKind", "AUTH_FAILED"},
                          {"message",
                           "No se pudo autenticar con el servidor remoto. Revisa tus "
                           "credenciales (llavero del sistema, token o clave SSH)."}};
    EXPECT_EQ(e.call("remote.check", with_repo({{"remote", "origin"}}))["result"], refused);
    connect(e, "otra");
    EXPECT_EQ(e.call("remote.check", with_repo({{"remote", "origin"}}))["result"], refused);
    expect_error(e.call("remote.push", with_repo()), "AUTH_FAILED",
                 refused["message"].get<std::string>());
    for (const auto& r : github.requests()) EXPECT_EQ(r["auth"], "missing") << r.dump();
}

TEST_F(RemoteToken, CloneOfTheOwnersRepositoryUsesTheToken) {
    auto& e = start(github.git_env());
    connect(e, "ana");
    ASSERT_EQ(e.call("remote.push", with_repo())["result"], json({{"ok", true}}));
    fs::path dest = dir / "copia";
    json cloned = e.call("repo.clone",
                         {{"url", GithubGitFake::url("ana", "proyecto")}, {"path", dest.string()}});
    ASSERT_TRUE(cloned.contains("result")) << cloned.dump();
    EXPECT_TRUE(fs::exists(dest / "a.txt") || fs::exists(dest / ".git"));
    for (const auto& r : github.requests()) {
        EXPECT_EQ(r["tokenInCommandLines"], json::array()) << r.dump();
    }
    EXPECT_EQ(lumvane::testing::files_containing(dest, kToken), std::vector<fs::path>{});
}

// The token reaches git through the engine's memory only: an engine killed
// in the middle of a push leaves it in no file, neither at once, nor once the
// next engine has started, nor once the orphaned push has ended; and the run
// folders that it or an earlier engine left behind are removed at start-up.
TEST_F(RemoteToken, AKilledEngineLeavesTheTokenInNoFile) {
    auto env = own_folders_env();
    auto run_folders = [&] { return this->run_folders("lumvane-git-"); };
    const fs::path hook_pid = dir / "hook.pid";
    const fs::path hook = work / ".git/hooks/pre-push";
    lumvane::testing::write_file(
        hook, "#!/bin/sh\necho $$ > '" + hook_pid.string() + "'\nexec sleep 100000\n");
    fs::permissions(hook, fs::perms::owner_all);
    auto no_token_anywhere = [&](const std::string& when) {
        EXPECT_EQ(lumvane::testing::files_containing(temp, kToken), std::vector<fs::path>{})
            << when;
        EXPECT_EQ(lumvane::testing::files_containing(runtime, kToken), std::vector<fs::path>{})
            << when;
        EXPECT_EQ(lumvane::testing::files_containing(data, kToken), std::vector<fs::path>{})
            << when;
    };

    auto& e = start(env);
    connect(e, "ana");
    e.request("push", "remote.push", with_repo());
    // The hook runs once git has asked for the credentials.
    ASSERT_TRUE(lumvane::testing::eventually(
        [&] { return !lumvane::testing::read_file(hook_pid).empty(); }));
    const pid_t hook_process = std::stoi(lumvane::testing::read_file(hook_pid));
    const pid_t push_group = ::getpgid(hook_process);
    ASSERT_GT(push_group, 0);
    ::kill(e.pid(), SIGKILL);
    e.wait();
    no_token_anywhere("killed");
    // The push's own folder, in the private runtime folder, outlived the engine.
    ASSERT_EQ(run_folders().size(), 1u);
    EXPECT_EQ(run_folders()[0].parent_path(), runtime);

    // What an earlier engine that kept the token in a folder left behind.
    const fs::path left = temp / "lumvane-git-AbC123";
    lumvane::testing::write_file(left / "answer", std::string("password=") + kToken + "\n");
    auto& next = start(env);
    EXPECT_FALSE(fs::exists(left));
    EXPECT_EQ(run_folders(), std::vector<fs::path>{});
    no_token_anywhere("restarted");
    ::kill(-push_group, SIGKILL);
    EXPECT_TRUE(lumvane::testing::process_ends(hook_process));
    no_token_anywhere("orphan ended");

    // And the token still works.
    fs::remove(hook);
    connect(next, "ana");
    const size_t before = github.requests().size();
    ASSERT_EQ(next.call("remote.push", with_repo())["result"], json({{"ok", true}}));
    const auto requests = github.requests();
    size_t authenticated = 0;
    for (size_t i = before; i < requests.size(); ++i) authenticated += requests[i]["auth"] == "ok";
    EXPECT_GE(authenticated, 1u);
    no_token_anywhere("pushed");
}

namespace {

// How this machine starts a program in a PID namespace of its own, with its
// own /proc, as a container or a sandbox does: as root, else as root of a
// user namespace of its own; nothing when neither is allowed.
std::vector<std::string> in_own_pid_namespace() {
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"/usr/bin/unshare", "-p", "-f", "--mount-proc"},
          std::vector<std::string>{"/usr/bin/unshare", "-r", "-p", "-f", "--mount-proc"}}) {
        std::vector<std::string> args(command.begin() + 1, command.end());
        args.push_back("/bin/true");
        if (!lumvane::testing::why_not_run(command[0], std::move(args))) {
            return command;
        }
    }
    return {};
}

}  // namespace

// An engine that runs in another PID namespace (a container, a sandbox)
// and shares the temporary and runtime folders sees none of this engine's
// processes: at its start it still removes none of the folders of runs
// under way here, git's or the assistant's, only those nobody holds; and the
// push under way goes on with its credentials.
TEST_F(RemoteToken, AnEngineInAnotherPidNamespaceKeepsTheFoldersOfRunsUnderWay) {
    const std::vector<std::string> unshare = in_own_pid_namespace();
    if (unshare.empty()) GTEST_SKIP() << "no PID namespace can be made here (unshare -p)";
    auto env = own_folders_env();
    auto run_folders = [&] { return this->run_folders("lumvane-"); };
    // The push waits in its hook, once git has asked for the credentials,
    // until the test lets it go on (a minute at most).
    const fs::path hook_pid = dir / "hook.pid";
    const fs::path go_on = dir / "seguir";
    const fs::path hook = work / ".git/hooks/pre-push";
    lumvane::testing::write_file(hook, "#!/bin/sh\necho $$ > '" + hook_pid.string() +
                                           "'\nn=0\nwhile [ ! -e '" + go_on.string() +
                                           "' ] && [ $n -lt 1200 ]; do sleep 0.05; "
                                           "n=$((n+1)); done\n");
    fs::permissions(hook, fs::perms::owner_all);

    auto& e = start(env);
    connect(e, "ana");
    e.request("push", "remote.push", with_repo());
    ASSERT_TRUE(lumvane::testing::eventually(
        [&] { return !lumvane::testing::read_file(hook_pid).empty(); }));
    // A one-shot assistant run of this process under way, and the folder of
    // one that ended with its engine.
    const std::string me = std::to_string(::getpid());
    auto assistant = lumvane::core::RunFolder::create(temp, "lumvane-ai-" + me + "-0-");
    ASSERT_TRUE(assistant) << assistant.error().debug();
    const fs::path left = temp / ("lumvane-ai-" + me + "-1-AbC123");
    lumvane::testing::write_file(left / "x", "");
    const std::vector<fs::path> under_way = run_folders();
    ASSERT_EQ(under_way.size(), 3u);

    std::vector<std::string> args(unshare.begin() + 1, unshare.end());
    for (const std::string& arg :
         {std::string(LUMVANE_AGENT_BINARY), std::string("--data-dir"), (dir / "otros").string()}) {
        args.push_back(arg);
    }
    EngineProcess other(unshare[0], args, env);
    // It answers once its start-up sweep is over.
    ASSERT_TRUE(other.call("agent.hello").contains("result"));
    EXPECT_FALSE(fs::exists(left));
    std::vector<fs::path> kept = under_way;
    std::erase(kept, left);
    EXPECT_EQ(run_folders(), kept);

    lumvane::testing::write_file(go_on, "");
    EXPECT_EQ(answer_to(e, "push")["result"], json({{"ok", true}}));
    other.close_input();
    EXPECT_EQ(other.wait(), 0);
}

// With no runtime folder and a temporary folder whose path leaves no room
// for the socket's (a Unix socket's path has 108 bytes), the credentials
// still reach git.
TEST_F(RemoteToken, APushWorksWhateverTheTemporaryFoldersLength) {
    const size_t wanted = 100;
    fs::path temp = dir / "t";
    if (temp.string().size() < wanted) temp += std::string(wanted - temp.string().size(), 't');
    fs::create_directories(temp);
    auto env = github.git_env();
    env.emplace_back("TMPDIR", temp.string());
    env.emplace_back("XDG_RUNTIME_DIR", "");
    auto& e = start(env);
    connect(e, "ana");
    ASSERT_EQ(e.call("remote.push", with_repo())["result"], json({{"ok", true}}));
    size_t authenticated = 0;
    for (const auto& r : github.requests()) authenticated += r["auth"] == "ok";
    EXPECT_GE(authenticated, 1u);
}

namespace {

// An account whose login differs in case from every address it owns, so that
// the login found in a hook's environment can only come from the account.
class HookEnvironments : public RemoteFixture {
  protected:
    GithubGitFake github{"LumvaneOwner", kToken};
    fs::path envs = dir / "envs";
    fs::path templates = dir / "plantilla";
    fs::path served;

    void SetUp() override {
        RemoteFixture::SetUp();
        served = github.bare("lumvaneowner", "proyecto");
        git_ok(work, {"remote", "add", "origin", GithubGitFake::url("lumvaneowner", "proyecto")});
        fs::create_directories(envs);
        for (const char* name :
             {"pre-push", "reference-transaction", "post-checkout", "post-merge"}) {
            hook(work / ".git/hooks" / name);
            hook(templates / "hooks" / name);
        }
        // Clones take their hooks from the template folder.
        for (const auto& [key, value] : github.git_env()) {
            if (key != "GIT_CONFIG_GLOBAL") continue;
            std::ofstream(value, std::ios::app)
                << "[init]\n\ttemplateDir = " << templates.string() << "\n";
        }
    }
    // Writes its whole environment to a file of its own, one per run.
    void hook(const fs::path& file) {
        lumvane::testing::write_file(file, "#!/bin/sh\ncat >/dev/null\nenv > '" + envs.string() +
                                               "'/\"$(basename \"$0\").$$\"\n");
        fs::permissions(file, fs::perms::owner_all);
    }
};

}  // namespace

TEST_F(HookEnvironments, HooksNeverSeeTheTokenTheLoginOrTheHelper) {
    auto& e = start(github.git_env());
    json account = {{"kind", "github"},
                    {"host", "github.com"},
                    {"username", "LumvaneOwner"},
                    {"token", kToken}};
    ASSERT_EQ(e.call("accounts.configure", {{"accounts", json::array({account})}})["result"],
              json({{"ok", true}}));
    ASSERT_EQ(e.call("remote.push", with_repo())["result"], json({{"ok", true}}));

    // Someone else's commit, straight into the served repository.
    fs::path other = dir / "other";
    git_ok(dir.path(), {"clone", "-q", served.string(), other.string()});
    commit_files(other, {{"b.txt", "otro\n"}}, "de otro");
    git_ok(other, {"push", "-q", "origin", "main"});

    ASSERT_EQ(e.call("remote.fetch", with_repo())["result"], json({{"ok", true}}));
    json preview = e.call("preview.pull", with_repo())["result"];
    ASSERT_TRUE(
        e.call("remote.pull", with_repo({{"previewToken", preview["token"]}})).contains("result"));
    json cloned = e.call("repo.clone", {{"url", GithubGitFake::url("lumvaneowner", "proyecto")},
                                        {"path", (dir / "copia").string()}});
    ASSERT_TRUE(cloned.contains("result")) << cloned.dump();

    std::set<std::string> hooks_run;
    for (const auto& entry : fs::directory_iterator(envs)) {
        const std::string name = entry.path().filename().string();
        hooks_run.insert(name.substr(0, name.find('.')));
        const std::string env = lumvane::testing::read_file(entry.path());
        for (const std::string& secret :
             {std::string(kToken), std::string("LumvaneOwner"), std::string("LUMVANE_GIT"),
              std::string("credential"), std::string("password")}) {
            EXPECT_EQ(env.find(secret), std::string::npos) << name << " shows " << secret;
        }
    }
    EXPECT_EQ(hooks_run, (std::set<std::string>{"post-checkout", "post-merge", "pre-push",
                                                "reference-transaction"}));
    size_t authenticated = 0;
    for (const auto& r : github.requests()) authenticated += r["auth"] == "ok";
    EXPECT_GE(authenticated, 3u);
}
