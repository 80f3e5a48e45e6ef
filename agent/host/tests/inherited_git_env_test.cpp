// The engine started from a shell or a hook that exports git's location
// variables still reads and writes only the repository it is asked about.
#include <gtest/gtest.h>

#include "testing/engine_process.h"
#include "testing/git_fixture.h"
#include "testing/temp_dir.h"

using namespace lumvane::testing;
using lumvane::base::json;
namespace fs = std::filesystem;

namespace {

// Starts the engine with git's location variables set to a second repository, then opens, reads,
// stages and commits in the first one. The engine's answers are compared with the commits made
// beforehand, and once it has ended git itself is asked what each repository holds. A response
// without a result is recorded as a failure and handed on as a null value.
json result_of(const json& response) {
    EXPECT_TRUE(response.contains("result")) << response.dump();
    return response.value("result", json());
}

TEST(InheritedGitEnvironment, LocationVariablesOfAnotherRepositoryAreIgnored) {
    TempDir dir;
    const fs::path proj = dir / "proj";
    const fs::path other = dir / "other";
    init_repo(proj);
    const std::string base = commit_files(proj, {{"a.txt", "a\n"}}, "base");
    init_repo(other);
    const std::string foreign = commit_files(other, {{"b.txt", "b\n"}}, "ajeno");
    // Kept as raw bytes, so that any rewrite of this index by the engine can be noticed at the
    // end.
    const std::string other_index = read_file(other / ".git" / "index");

    EngineProcess e(LUMVANE_AGENT_BINARY, {"--data-dir", (dir / "data").string()},
                    {{"GIT_DIR", (other / ".git").string()},
                     {"GIT_INDEX_FILE", (other / ".git" / "index").string()}});
    json opened = result_of(e.call("repo.open", {{"path", proj.string()}}));
    const json id = opened.value("id", json());

    write_file(proj / "nuevo.txt", "n\n");
    json status = result_of(e.call("repo.status", {{"repositoryId", id}}));
    EXPECT_EQ(status.value("head", json()), base);
    const json files = status.value("files", json::array());
    // Only the new file may be listed. Read against the other index, a.txt would be reported too,
    // as it isn't tracked there.
    ASSERT_EQ(files.size(), 1u) << status.dump();
    EXPECT_EQ(files[0]["path"], "nuevo.txt");
    json log = result_of(e.call("history.log", {{"repositoryId", id}}));
    ASSERT_EQ(log.size(), 1u) << log.dump();
    EXPECT_EQ(log[0]["sha"], base);

    result_of(e.call("changes.stage", {{"repositoryId", id}, {"paths", {"nuevo.txt"}}}));
    json made =
        result_of(e.call("commit.create", {{"repositoryId", id}, {"message", "desde el motor"}}));
    // End of input makes the engine finish; waiting for it means that nothing is still writing
    // when the repositories are examined.
    e.close_input();
    EXPECT_EQ(e.wait(), 0);

    EXPECT_EQ(git_line(proj, {"rev-parse", "HEAD"}), made.value("sha", json()).get<std::string>());
    EXPECT_EQ(git_line(proj, {"log", "-1", "--format=%s"}), "desde el motor");
    // The new commit sits directly on the first one, so its parent came from this repository too.
    EXPECT_EQ(git_line(proj, {"rev-parse", "HEAD^"}), base);
    EXPECT_EQ(git_line(proj, {"ls-files"}), "a.txt\nnuevo.txt");
    // The other repository is untouched: same commit, same index bytes.
    EXPECT_EQ(git_line(other, {"rev-parse", "HEAD"}), foreign);
    // Must come before the status below, as git status may itself rewrite the index to refresh
    // what it stores about the files.
    EXPECT_EQ(read_file(other / ".git" / "index"), other_index);
    EXPECT_EQ(git_line(other, {"status", "--porcelain"}), "");
}

}  // namespace
