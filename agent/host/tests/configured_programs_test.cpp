// A repository's own configuration can name programs for git to start on a
// mere read: a file-system monitor on every status, an external diff or a
// text conversion on every diff, a signature check on every log. The
// engine's reads start none of them; the hooks of the user's own commits
// still run.
#include <gtest/gtest.h>

#include <filesystem>

#include "repo_agent.h"
#include "testing/git_fixture.h"

using namespace lumvane::testing;
using lumvane::base::json;
using lumvane::host::testing::RepoRequests;
namespace fs = std::filesystem;

namespace {

class ConfiguredPrograms : public RepoRequests {
  protected:
    // A program that notes, in the marks file, that it was started and as what.
    std::string marker(const std::string& what) {
        const fs::path script = env.dir / ("marca-" + what);
        write_file(script, "#!/bin/sh\necho " + what + " >> '" + marks.string() + "'\nexit 0\n");
        fs::permissions(script, fs::perms::owner_all);
        return script.string();
    }
    std::string marks_text() { return fs::exists(marks) ? read_file(marks) : std::string(); }

    fs::path marks = env.dir / "marcas";
};

TEST_F(ConfiguredPrograms, ReadsStartNoneAndTheUsersCommitsRunTheirHooks) {
    const std::string first = commit_files(repo, {{"a.txt", "uno\n"}, {"b.txt", "dos\n"}}, "uno");
    // A signed commit, so that a signature check would have something to check.
    const std::string tree = git_line(repo, {"rev-parse", "HEAD^{tree}"});
    write_file(env.dir / "firmado",
               "tree " + tree + "\nparent " + first +
                   "\nauthor A <a@b> 1700000000 +0000\ncommitter A <a@b> 1700000000 +0000\n"
                   "gpgsig -----BEGIN PGP SIGNATURE-----\n \n xx\n -----END PGP SIGNATURE-----\n"
                   "\nfirmado\n");
    const std::string signed_ =
        git_line(repo, {"hash-object", "-t", "commit", "-w", (env.dir / "firmado").string()});
    git_ok(repo, {"update-ref", "refs/heads/main", signed_});

    git_ok(repo, {"config", "core.fsmonitor", marker("fsmonitor")});
    git_ok(repo, {"config", "diff.external", marker("external")});
    git_ok(repo, {"config", "diff.marca.textconv", marker("textconv")});
    git_ok(repo, {"config", "log.showSignature", "true"});
    git_ok(repo, {"config", "gpg.program", marker("gpg")});
    write_file(repo / ".git" / "info" / "attributes", "* diff=marca\n");
    write_file(repo / "a.txt", "uno cambiado\n");
    write_file(repo / "b.txt", "dos preparado\n");
    git_ok(repo, {"add", "b.txt"});
    // The configuration does start them when git is run plainly.
    ASSERT_EQ(git(repo, {"status"}).exit_code, 0);
    ASSERT_EQ(git(repo, {"log", "-1", "--format=%H"}).exit_code, 0);
    ASSERT_NE(marks_text().find("fsmonitor"), std::string::npos) << marks_text();
    ASSERT_NE(marks_text().find("gpg"), std::string::npos) << marks_text();
    fs::remove(marks);

    const std::vector<std::pair<std::string, json>> reads = {
        {"repo.status", {}},
        {"changes.diff", {{"path", "a.txt"}}},
        {"changes.diff", {{"path", "b.txt"}, {"staged", true}}},
        {"history.log", {}},
        {"history.commit", {{"sha", signed_}}},
        {"history.diff", {{"path", "a.txt"}, {"sha", first}}},
        {"history.compare", {{"path", "a.txt"}, {"from", first}, {"to", signed_}}},
    };
    for (const auto& [method, params] : reads) {
        SCOPED_TRACE(method + " " + params.dump());
        auto r = env.call(method, with(params));
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(marks_text(), "");
    }

    // The user's own commit runs its hook as it always did.
    write_file(repo / ".git" / "hooks" / "post-commit",
               "#!/bin/sh\necho post-commit >> '" + marks.string() + "'\n");
    fs::permissions(repo / ".git" / "hooks" / "post-commit", fs::perms::owner_all);
    auto committed = env.call("commit.create", with({{"message", "preparado"}}));
    ASSERT_TRUE(committed) << committed.error().message;
    EXPECT_EQ(marks_text(), "post-commit\n");
}

}  // namespace
