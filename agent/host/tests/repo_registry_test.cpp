// Opening and listing repositories through the real engine; forgetting one
// and wrong params are transcripts (transcripts/repo-*.txt).
#include <gtest/gtest.h>
#include <unistd.h>

#include "base/json.h"
#include "core/store/store.h"
#include "handlers/registry.h"
#include "testing/engine_process.h"
#include "testing/git_fixture.h"
#include "testing/git_wrapper.h"
#include "testing/processes.h"
#include "testing/temp_dir.h"

using lumvane::base::json;
using lumvane::host::handlers::repository_id;
using lumvane::testing::EngineProcess;
using lumvane::testing::TempDir;
namespace fs = std::filesystem;

namespace {

class Registry : public ::testing::Test {
  protected:
    EngineProcess start() {
        return EngineProcess(LUMVANE_AGENT_BINARY, {"--data-dir", (dir / "data").string()});
    }
    // An engine whose git writes each run's arguments to `log` first.
    EngineProcess start_logged() {
        const fs::path wrapper = lumvane::testing::write_logging_git(dir.path(), log);
        return EngineProcess(LUMVANE_AGENT_BINARY, {"--data-dir", (dir / "data").string()},
                             {{"LUMVANE_GIT", wrapper.string()}});
    }
    // How many logged runs contain `what`.
    int runs_with(const std::string& what) {
        std::string text = lumvane::testing::read_file(log);
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
    TempDir dir;
    fs::path log = dir / "git.log";
};

json error_of(const json& response) {
    return json{{"kind", response["error"]["data"]["kind"]},
                {"message", response["error"]["message"]}};
}

json error(const char* kind, const std::string& message) {
    return json{{"kind", kind}, {"message", message}};
}

}  // namespace

TEST(RepositoryId, FnvOfTheRootText) {
    EXPECT_EQ(repository_id("/a"), "07d66707b49cd92d");
    EXPECT_EQ(repository_id("/Users/zav/demo"), "c00f7aaa039bbd1e");
    EXPECT_EQ(repository_id(""), "cbf29ce484222325");
}

TEST_F(Registry, SubfolderOpensTheRootAndListsMostRecentFirst) {
    // An older row, and one whose folder has vanished.
    {
        auto store = lumvane::core::Store::open_in(dir / "data");
        ASSERT_TRUE(store);
        ASSERT_TRUE(store->remember("0000000000000001", (dir / "ido").string(), "ido", 100));
    }
    const fs::path root = dir / "mi proyecto";
    lumvane::testing::init_repo(root);
    lumvane::testing::commit_files(root, {{"src/deep/a.txt", "a\n"}}, "uno");

    auto e = start();
    json opened = e.call("repo.open", {{"path", (root / "src/deep").string()}});
    ASSERT_TRUE(opened.contains("result")) << opened.dump();
    const std::string id = repository_id(root.string());
    EXPECT_EQ(opened["result"],
              json({{"id", id}, {"name", "mi proyecto"}, {"path", root.string()}}));
    EXPECT_EQ(e.call("repo.open", {{"path", root.string()}})["result"]["id"], id);

    json list = e.call("repo.list")["result"];
    ASSERT_EQ(list.size(), 2u) << list.dump();
    EXPECT_EQ(list[0]["id"], id);
    EXPECT_EQ(list[0]["exists"], true);
    EXPECT_EQ(list[0]["path"], root.string());
    EXPECT_GT(list[0]["lastOpened"].get<int64_t>(), 100);
    EXPECT_EQ(list[1], json({{"exists", false},
                             {"id", "0000000000000001"},
                             {"lastOpened", 100},
                             {"name", "ido"},
                             {"path", (dir / "ido").string()}}));
    for (json limit : {json(-1), json(2.5), json("10"), json(nullptr)}) {
        EXPECT_EQ(e.call("repo.list", {{"limit", limit}})["result"].size(), 2u) << limit;
    }
    EXPECT_EQ(e.call("repo.list", {{"limit", 0}})["result"], json::array());
    EXPECT_EQ(e.call("repo.list", {{"limit", 1}})["result"].size(), 1u);

    // The commit graph is written in the background after the first opening.
    for (int i = 0; i < 600 && !fs::exists(root / ".git/objects/info/commit-graph"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(fs::exists(root / ".git/objects/info/commit-graph"));
}

TEST_F(Registry, InitCreatesOpensAndRefusesASecondTime) {
    auto e = start();
    const fs::path root = dir / "nuevo/repo";
    json r = e.call("repo.init", {{"path", root.string()}});
    ASSERT_TRUE(r.contains("result")) << r.dump();
    EXPECT_EQ(
        r["result"],
        json({{"id", repository_id(root.string())}, {"name", "repo"}, {"path", root.string()}}));
    json st = e.call("repo.status", {{"repositoryId", r["result"]["id"]}})["result"];
    EXPECT_EQ(st["head"], nullptr);
    EXPECT_EQ(st["branch"], "main");
    EXPECT_EQ(error_of(e.call("repo.init", {{"path", root.string()}})),
              error("INVALID_PARAMS", "La carpeta ya es un repositorio Git."));
}

// The root and the system's trees are refused under any other name (a bind mount), and what
// lies under the root's other name is judged as it is under the root. The engine runs in a
// mount namespace of its own where the root is mounted again inside the test's folder: that
// takes root or an unprivileged user namespace, and the test is skipped where neither is had.
TEST_F(Registry, TheRootAndSystemTreesAreRefusedUnderAnyName) {
    const fs::path raiz = dir / "raiz";
    fs::create_directories(raiz);
    fs::create_directories(dir / "proyecto");
    EngineProcess e("/usr/bin/unshare",
                    {::geteuid() == 0 ? "-m" : "-rm", "--propagation", "private", "/bin/sh", "-c",
                     "if mount --rbind / \"$1\"; then echo '{\"montado\":true}'; exec \"$2\" "
                     "--data-dir \"$3\"; fi; echo '{\"montado\":false}'",
                     "sh", raiz.string(), LUMVANE_AGENT_BINARY, (dir / "data").string()});
    const auto mounted = e.read_json();
    if (!mounted || !(*mounted)["montado"].get<bool>())
        GTEST_SKIP() << "no mount namespace here: " << e.read_all_stderr();
    const auto under = [&](const fs::path& system_path) {
        return (raiz / system_path.relative_path()).string();
    };
    const std::string system =
        "»: es una carpeta del sistema. Elige o crea una carpeta para el proyecto.";
    const struct {
        std::string folder;
        std::string message;
    } refused[] = {
        {raiz.string(), "No se puede crear un repositorio en «" + raiz.string() +
                            "»: es la raíz del disco («/») con otro nombre. Elige o crea una "
                            "carpeta para el proyecto."},
        {raiz.string() + "/", "No se puede crear un repositorio en «" + raiz.string() +
                                  "/»: es la raíz del disco («/») con otro nombre. Elige o crea "
                                  "una carpeta para el proyecto."},
        {under("/etc"), "No se puede crear un repositorio en «" + under("/etc") + system},
        {under("/usr/share/lumvane-nuevo"),
         "No se puede crear un repositorio en «" + under("/usr/share/lumvane-nuevo") + system},
        {under("/var/lib"), "No se puede crear un repositorio en «" + under("/var/lib") + system},
    };
    // Asked only, never made: "repo.init" judges with the same rule, and a fault here must not
    // write into the system's folders.
    for (const auto& c : refused) {
        const json answer = e.call("repo.initCheck", {{"path", c.folder}});
        ASSERT_TRUE(answer.contains("error")) << c.folder << " " << answer.dump();
        EXPECT_EQ(error_of(answer), error("INVALID_PARAMS", c.message)) << c.folder;
    }
    // The test's own folder, reached through the root's other name, is what it is.
    const json direct = e.call("repo.initCheck", {{"path", (dir / "proyecto").string()}});
    ASSERT_EQ(direct["result"], json({{"entries", 0}, {"more", false}})) << direct.dump();
    EXPECT_EQ(e.call("repo.initCheck", {{"path", under(dir / "proyecto")}})["result"],
              direct["result"]);
}

TEST_F(Registry, RefreshAndWarmUpOnlyOnTheFirstRegistration) {
    const fs::path root = dir / "r";
    lumvane::testing::init_repo(root);
    lumvane::testing::commit_files(root, {{"a.txt", "a\n"}}, "uno");
    auto e = start_logged();
    const std::string id = e.call("repo.open", {{"path", root.string()}})["result"]["id"];
    for (int i = 0; i < 600 && !fs::exists(root / ".git/objects/info/commit-graph"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(fs::exists(root / ".git/objects/info/commit-graph"));
    e.call("repo.open", {{"path", root.string()}});
    e.call("repo.forget", {{"repositoryId", id}});
    e.call("repo.open", {{"path", (root / ".git/..").string()}});
    e.close_input();
    EXPECT_EQ(e.wait(), 0);

    EXPECT_EQ(runs_with("update-index -q --refresh"), 1);
    EXPECT_EQ(runs_with("commit-graph write --reachable"), 1);
    EXPECT_EQ(runs_with("rev-parse --is-bare-repository"), 3);
}

// The refresh writes the index: while a commit holds the repository (its
// pre-commit hook waits), the first open of that folder in a new engine
// leaves the index to the commit.
TEST_F(Registry, TheFirstRefreshLeavesABusyRepositoryAlone) {
    const fs::path root = dir / "r";
    lumvane::testing::init_repo(root);
    lumvane::testing::commit_files(root, {{"a.txt", "a\n"}}, "uno");
    {
        auto earlier = start();
        earlier.call("repo.open", {{"path", root.string()}});
        earlier.close_input();
        EXPECT_EQ(earlier.wait(), 0);
    }
    const fs::path started = dir / "started", gate = dir / "gate";
    const fs::path hook = root / ".git/hooks/pre-commit";
    lumvane::testing::write_file(hook, "#!/bin/sh\ntouch '" + started.string() +
                                           "'\nwhile [ ! -f '" + gate.string() +
                                           "' ]; do sleep 0.05; done\n");
    fs::permissions(hook, fs::perms::owner_all, fs::perm_options::add);
    lumvane::testing::write_file(root / "b.txt", "b\n");

    auto e = start_logged();
    const std::string id = repository_id(root.string());
    json staged = e.call("changes.stage", {{"repositoryId", id}, {"paths", {"b.txt"}}});
    ASSERT_TRUE(staged.contains("result")) << staged.dump();
    e.request("c", "commit.create", {{"repositoryId", id}, {"message", "dos"}});
    ASSERT_TRUE(lumvane::testing::eventually([&] { return fs::exists(started); }));
    EXPECT_EQ(e.call("repo.open", {{"path", root.string()}})["result"]["id"], id);
    lumvane::testing::write_file(gate, "");
    json committed = e.response("c");
    EXPECT_TRUE(committed["result"].contains("sha")) << committed.dump();
    e.close_input();
    EXPECT_EQ(e.wait(), 0);
    EXPECT_EQ(runs_with("update-index -q --refresh"), 0);
}

// git prints folders one per line: a name with a line break must not be cut
// there and open the repository whose name is its first line.
TEST_F(Registry, AFolderNameWithALineBreakOpensNothing) {
    lumvane::testing::init_repo(dir / "a");
    const fs::path odd = dir / "a\nb";
    lumvane::testing::init_repo(odd);
    auto e = start();
    EXPECT_EQ(error_of(e.call("repo.open", {{"path", odd.string()}})),
              error("NOT_A_REPOSITORY", "La carpeta no es un repositorio Git."));
    EXPECT_EQ(e.call("repo.list")["result"], json::array());
}

// A request finds its registered repository without a git lookup of its own
// while nothing changed there. A folder replaced by another repository, given
// a ".git" file, left without ".git" inside another repository, moved away or
// replaced by a bare repository answers as a fresh engine answers it.
TEST_F(Registry, ARepositoryFoundBeforeIsLookedForAgainOnceItChanges) {
    using lumvane::testing::commit_files;
    using lumvane::testing::git_ok;
    using lumvane::testing::init_repo;
    const fs::path outer = dir / "fuera", root = outer / "r";
    init_repo(outer);
    init_repo(root);
    commit_files(root, {{"a.txt", "a\n"}}, "uno");
    auto e = start_logged();
    const std::string id = e.call("repo.open", {{"path", root.string()}})["result"]["id"];
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(e.call("repo.status", {{"repositoryId", id}})["result"]["branch"], "main");
        EXPECT_EQ(e.call("history.log", {{"repositoryId", id}})["result"].size(), 1u);
    }
    // repo.open's own lookup, then the first request's.
    EXPECT_EQ(runs_with("rev-parse --is-bare-repository"), 2);

    auto answer = [](const json& response) {
        return response.contains("result") ? response["result"] : response["error"];
    };
    auto same_as_a_fresh_engine = [&](const std::string& what) {
        auto fresh = start();
        for (const char* method : {"repo.status", "history.log", "changes.diff"}) {
            json params = {{"repositoryId", id}, {"path", "a.txt"}};
            json warm = answer(e.call(method, params));
            EXPECT_EQ(warm, answer(fresh.call(method, params))) << what << ": " << method;
            EXPECT_EQ(warm, answer(e.call(method, params))) << what << ": " << method;
        }
        fresh.close_input();
        EXPECT_EQ(fresh.wait(), 0);
    };

    fs::remove_all(root);
    init_repo(root);
    commit_files(root, {{"a.txt", "otro\n"}}, "otra historia");
    git_ok(root, {"branch", "-m", "otra"});
    lumvane::testing::write_file(root / "a.txt", "otro cambiado\n");
    EXPECT_EQ(e.call("repo.status", {{"repositoryId", id}})["result"]["branch"], "otra");
    same_as_a_fresh_engine("another repository in its place");

    const fs::path other = dir / "otro";
    init_repo(other);
    commit_files(other, {{"a.txt", "tercero\n"}}, "tres");
    fs::remove_all(root / ".git");
    lumvane::testing::write_file(root / ".git", "gitdir: " + (other / ".git").string() + "\n");
    same_as_a_fresh_engine("a .git file");

    fs::remove(root / ".git");
    same_as_a_fresh_engine("no .git inside another repository");

    init_repo(root);
    e.call("repo.status", {{"repositoryId", id}});
    fs::rename(root, dir / "movido");
    same_as_a_fresh_engine("moved away");
    EXPECT_EQ(error_of(e.call("repo.status", {{"repositoryId", id}})),
              error("NOT_FOUND", "La carpeta «" + root.string() + "» no existe."));

    fs::rename(dir / "movido", root);
    e.call("repo.status", {{"repositoryId", id}});
    fs::remove_all(root);
    git_ok(outer, {"init", "-q", "--bare", "r"});
    same_as_a_fresh_engine("a bare repository in its place");
    EXPECT_EQ(error_of(e.call("repo.status", {{"repositoryId", id}}))["kind"], "NOT_A_REPOSITORY");
    e.close_input();
    EXPECT_EQ(e.wait(), 0);
}
