// The status of a prepared repository as the engine writes it on the wire.
#include <gtest/gtest.h>

#include "base/json.h"
#include "testing/engine_process.h"
#include "testing/git_fixture.h"
#include "testing/temp_dir.h"

using lumvane::base::json;
using lumvane::testing::commit_files;
using lumvane::testing::EngineProcess;
using lumvane::testing::git_line;
using lumvane::testing::git_ok;
using lumvane::testing::TempDir;
using lumvane::testing::write_file;
namespace fs = std::filesystem;

// One clone holds an added, a modified, a renamed and an untracked file at once, and the answer is
// compared whole, so an extra or missing field fails too.
TEST(RepoStatusWire, PreparedRepository) {
    TempDir dir;
    const fs::path origin = dir / "origin";
    lumvane::testing::init_repo(origin);
    commit_files(origin, {{"base.txt", "b\n"}}, "base");
    git_ok(dir.path(), {"clone", "-q", origin.string(), "work"});
    const fs::path work = dir / "work";
    // Committed after the clone, so origin has one commit that work lacks, and the next line gives
    // work one that origin lacks: ahead 1, behind 1, diverged.
    commit_files(origin, {{"remote.txt", "r\n"}}, "remoto");
    commit_files(work, {{"old name.txt", "contenido suficientemente largo\n"}}, "local");
    // Moves origin/main in work; without it the clone would not know of the remote commit and
    // behind would stay 0.
    git_ok(work, {"fetch", "-q"});
    git_ok(work, {"mv", "old name.txt", "nuevo nombre.txt"});
    write_file(work / "base.txt", "cambiado\n");
    write_file(work / "añadido é.txt", "n\n");
    git_ok(work, {"add", "añadido é.txt"});
    // The folder is untracked too, yet the answer must name the file inside it, not the folder.
    write_file(work / "sin seguir/ñandú.txt", "u\n");

    EngineProcess e(LUMVANE_AGENT_BINARY, {"--data-dir", (dir / "data").string()});
    json opened = e.call("repo.open", {{"path", work.string()}});
    json st = e.call("repo.status", {{"repositoryId", opened["result"]["id"]}});
    ASSERT_TRUE(st.contains("result")) << st.dump();
    json r = st["result"];
    EXPECT_EQ(r["head"], git_line(work, {"rev-parse", "HEAD"}));
    // Arrays compare in order, so the entries must come in this one; only the renamed entry
    // carries origPath.
    json expected_files = json::parse(R"([
        {"conflicted":false,"path":"añadido é.txt","staged":"added","unstaged":null},
        {"conflicted":false,"path":"base.txt","staged":null,"unstaged":"modified"},
        {"conflicted":false,"origPath":"old name.txt","path":"nuevo nombre.txt",
         "staged":"renamed","unstaged":null},
        {"conflicted":false,"path":"sin seguir/ñandú.txt","staged":null,"unstaged":"untracked"}
    ])");
    // Already checked against git above; without the hash the rest can be compared with fixed
    // values.
    r.erase("head");
    EXPECT_EQ(r, json({{"ahead", 1},
                       {"behind", 1},
                       {"branch", "main"},
                       {"files", expected_files},
                       {"state", "clean"},
                       {"sync", "diverged"},
                       {"upstream", "origin/main"}}))
        << r.dump();
}

TEST(RepoStatusWire, ConflictedPathDuringAMerge) {
    TempDir dir;
    const fs::path r = dir / "r";
    lumvane::testing::init_repo(r);
    commit_files(r, {{"a b.txt", "base\n"}}, "base");
    git_ok(r, {"checkout", "-q", "-b", "otra"});
    commit_files(r, {{"a b.txt", "otra\n"}}, "otra");
    git_ok(r, {"checkout", "-q", "main"});
    commit_files(r, {{"a b.txt", "main\n"}}, "main");
    // Both branches changed the same line, so the merge must stop, leaving the conflict and the
    // merge under way for the engine to read.
    EXPECT_NE(lumvane::testing::git(r, {"merge", "otra"}).exit_code, 0);

    EngineProcess e(LUMVANE_AGENT_BINARY, {"--data-dir", (dir / "data").string()});
    json opened = e.call("repo.open", {{"path", r.string()}});
    json st = e.call("repo.status", {{"repositoryId", opened["result"]["id"]}})["result"];
    EXPECT_EQ(st["state"], "merging");
    EXPECT_EQ(st["files"], json::parse(R"([{"conflicted":true,"path":"a b.txt","staged":null,)"
                                       R"("unstaged":"conflicted"}])"));
}
