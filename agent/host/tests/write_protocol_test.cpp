// Changing a repository through the real engine program, request by request.
#include <gtest/gtest.h>

#include <thread>

#include "testing/engine_process.h"
#include "testing/git_fixture.h"
#include "testing/temp_dir.h"

using namespace lumvane::testing;
using lumvane::base::json;
namespace fs = std::filesystem;

namespace {

// Keeps the repositories and the engine's data directory under one temporary directory, new for
// each test.
class WriteProtocol : public ::testing::Test {
  protected:
    // Returns the id that the other requests need as "repositoryId". If the engine answers with an
    // error, the expectation records it and the conversion of the missing id to a string then
    // throws, which ends the test here.
    std::string open(EngineProcess& e, const fs::path& repo) {
        json r = e.call("repo.open", {{"path", repo.string()}});
        EXPECT_TRUE(r.contains("result")) << r.dump();
        return r["result"]["id"];
    }
    TempDir dir;
};

// Opens the gate when dropped, so a failing test never leaves git waiting.
struct GateOpener {
    fs::path gate;
    ~GateOpener() { write_file(gate, ""); }
};

// Gives null for an error response, so the test goes on and the caller's comparisons fail as well,
// after the whole response has been printed.
json result_of(const json& response) {
    EXPECT_TRUE(response.contains("result")) << response.dump();
    return response.value("result", json());
}

}  // namespace

// Both branches change the second line of a.txt, "dos" in the base commit, to "feature" and
// "main", so the merge must stop on that file. The steps depend on each other: the preview's token
// goes into the merge, the merge leaves the conflict that is listed and resolved, and only then
// can it be completed.
TEST_F(WriteProtocol, AConflictCycleEndsWithACleanTreeAndATwoParentCommit) {
    fs::path repo = dir / "proj";
    init_repo(repo);
    commit_files(repo, {{"a.txt", "uno\ndos\n"}}, "base");
    git_ok(repo, {"checkout", "-q", "-b", "feature"});
    std::string feature = commit_files(repo, {{"a.txt", "uno\nfeature\n"}}, "feature");
    git_ok(repo, {"checkout", "-q", "main"});
    std::string main = commit_files(repo, {{"a.txt", "uno\nmain\n"}}, "main");

    EngineProcess e(LUMVANE_AGENT_BINARY, {"--data-dir", (dir / "data").string()});
    std::string id = open(e, repo);
    json preview =
        result_of(e.call("preview.merge", {{"repositoryId", id}, {"source", "feature"}}));
    EXPECT_EQ(preview["conflicts"], json({"a.txt"}));
    EXPECT_EQ(preview["risk"], "medium");

    json merged = result_of(
        e.call("branch.merge",
               {{"repositoryId", id}, {"source", "feature"}, {"previewToken", preview["token"]}}));
    // A merge that stops on conflicts is a result, not an error. The head is still main's commit,
    // as no merge commit exists yet.
    EXPECT_EQ(merged, json({{"conflicts", {"a.txt"}}, {"fastForward", false}, {"head", main}}));

    EXPECT_EQ(result_of(e.call("conflict.list", {{"repositoryId", id}})), json({"a.txt"}));
    json versions =
        result_of(e.call("conflict.versions", {{"repositoryId", id}, {"path", "a.txt"}}));
    // The conflict is the second segment because the first line, "uno", is the same on both sides.
    // The base is expected to be null even though the ancestor commit has "dos" there.
    EXPECT_EQ(versions["segments"][1], json({{"kind", "conflict"},
                                             {"ours", "main\n"},
                                             {"base", nullptr},
                                             {"theirs", "feature\n"}}));

    // The content stands for the whole file, not just the conflicting segment, so it repeats
    // "uno"; the last check reads back exactly this text.
    json resolved =
        e.call("conflict.resolve",
               {{"repositoryId", id},
                {"path", "a.txt"},
                {"resolution", {{"strategy", "content"}, {"content", "uno\nlos dos\n"}}}});
    EXPECT_EQ(result_of(resolved), json({{"ok", true}}));

    json done = result_of(e.call("conflict.complete", {{"repositoryId", id}}));
    std::string head(git_line(repo, {"rev-parse", "HEAD"}));
    EXPECT_EQ(done, json({{"sha", head}}));
    // %P prints the parents in order, separated by a space: main comes first because the merge ran
    // on that branch.
    EXPECT_EQ(git_ok(repo, {"log", "-1", "--format=%P"}), main + " " + feature + "\n");

    json status = result_of(e.call("repo.status", {{"repositoryId", id}}));
    EXPECT_EQ(status["files"], json::array());
    EXPECT_EQ(status["state"], "clean");
    EXPECT_EQ(read_file(repo / "a.txt"), "uno\nlos dos\n");
}

// The first stage is held inside git by a filter, so the second is sure to arrive while it runs,
// without relying on timing.
TEST_F(WriteProtocol, ASecondStageWhileTheFirstRunsIsRefusedAtOnce) {
    fs::path repo = dir / "proj";
    init_repo(repo);
    commit_files(repo, {{".gitattributes", "*.slow filter=gate\n"}}, "atributos");
    // The clean filter holds "git add" until the test opens the gate.
    const fs::path started = dir / "started", gate = dir / "gate";
    // The filter creates "started" to show that git is running, polls for the gate, and then lets
    // cat pass the content through unchanged.
    git_ok(repo, {"config", "filter.gate.clean",
                  "touch '" + started.string() + "'; while [ ! -e '" + gate.string() +
                      "' ]; do sleep 0.05; done; cat"});
    write_file(repo / "big.slow", "contenido\n");
    GateOpener opener{gate};

    EngineProcess e(LUMVANE_AGENT_BINARY, {"--data-dir", (dir / "data").string()});
    std::string id = open(e, repo);
    // Sent without waiting for the answer, which is collected under the id "first" once the gate
    // is open.
    e.request("first", "changes.stage", {{"repositoryId", id}, {"all", true}});
    // Waits up to 600 times 50 ms, about 30 seconds, for the filter to start.
    for (int i = 0; i < 600 && !fs::exists(started); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(fs::exists(started));

    // The gate opens only after this call returns, so a second stage that queued behind the first
    // would never be answered.
    json second = e.call("changes.stage", {{"repositoryId", id}, {"paths", {"big.slow"}}});
    write_file(gate, "");
    ASSERT_TRUE(second.contains("error")) << second.dump();
    EXPECT_EQ(second["error"]["message"],
              "Ya hay otra operación en curso en este repositorio. Espera a que termine.");
    EXPECT_EQ(second["error"]["data"]["kind"], "REPO_BUSY");
    EXPECT_EQ(result_of(e.response("first")), json({{"ok", true}}));
    // The refused request left no trace: the file is staged once, by the first.
    EXPECT_EQ(git_ok(repo, {"status", "--porcelain"}), "A  big.slow\n");
}
