// A file or a folder named like a revision ("HEAD") at the top of the work
// tree is never taken for that revision by a request that names a revision
// beside paths.
#include <gtest/gtest.h>

#include <functional>

#include "repo_agent.h"
#include "testing/git_fixture.h"

using namespace lumvane::testing;
using lumvane::base::json;
using lumvane::host::testing::outcome;
using lumvane::host::testing::RepoAgent;
namespace fs = std::filesystem;

// Builds one repository per shape and drives seven requests through an in-process agent, from
// unstaging to aborting a merge. The steps of a shape share that repository and run in the listed
// order, each starting from what the one before left: the unstaged edit is what the discard throws
// away, and the clean a.txt after it lets the merge start. Each step pairs a request, which must
// come out as "ok", with an optional check of the work tree or of git's state.
TEST(HeadNamedFile, RequestsWithARevisionAndPathsStillWork) {
    struct Shape {
        std::string name;
        // The files that put something named HEAD at the top.
        std::vector<std::pair<std::string, std::string>> files;
    };
    const Shape shapes[] = {
        {"un archivo", {{"HEAD", "soy un archivo\n"}}},
        {"una carpeta", {{"HEAD/dentro.txt", "soy una carpeta\n"}}},
    };
    RepoAgent env;
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.name);
        // The address difference is the shape's index, giving repo-0 and repo-1; it holds only
        // because the loop variable is a reference into the array.
        const fs::path repo = env.dir / ("repo-" + std::to_string(&shape - shapes));
        init_repo(repo);
        // Work on a copy, so that shape.files still lists just the HEAD entries for the last
        // check.
        auto base = shape.files;
        base.emplace_back("a.txt", "uno\n");
        base.emplace_back("b.txt", "b\n");
        const std::string first = commit_files(repo, base, "base");
        git_ok(repo, {"checkout", "-q", "-b", "otra"});
        // Both branches change the line "uno" of a.txt, here to "otra" and on main to "dos", so
        // merging them later must conflict.
        commit_files(repo, {{"a.txt", "otra\n"}}, "otra");
        git_ok(repo, {"checkout", "-q", "main"});
        const std::string second = commit_files(repo, {{"a.txt", "dos\n"}}, "dos");
        const std::string id = env.add(repo);
        // Takes its argument by value and adds the repository's id. An empty argument is a null
        // value, which turns into an object when the key is set.
        auto with = [&](json extra) {
            extra["repositoryId"] = id;
            return extra;
        };

        struct Step {
            std::string what;
            std::function<std::string()> run;
            std::function<void()> check;
        };
        const Step steps[] = {
            {"changes.unstage",
             [&] {
                 write_file(repo / "a.txt", "tres\n");
                 git_ok(repo, {"add", "a.txt"});
                 return outcome(env.call("changes.unstage", with({{"paths", {"a.txt"}}})));
             },
             [&] {
                 // The first status column is blank, so the index matches HEAD again; the M in the
                 // second shows that "tres" stayed in the work tree.
                 EXPECT_EQ(git_ok(repo, {"status", "--porcelain", "--", "a.txt"}), " M a.txt\n");
             }},
            {"changes.discard",
             [&] {
                 // The discard needs the token from a preview of the same paths. A refused preview
                 // becomes the step's outcome, so its error is what gets reported.
                 auto preview = env.call("preview.discard", with({{"paths", {"a.txt"}}}));
                 if (!preview) return outcome(preview);
                 return outcome(
                     env.call("changes.discard",
                              with({{"paths", {"a.txt"}}, {"previewToken", (*preview)["token"]}})));
             },
             [&] { EXPECT_EQ(read_file(repo / "a.txt"), "dos\n"); }},
            {"history.diff",
             [&] {
                 return outcome(
                     env.call("history.diff", with({{"sha", second}, {"path", "a.txt"}})));
             },
             {}},
            {"history.compare",
             [&] {
                 return outcome(
                     env.call("history.compare",
                              with({{"from", first}, {"to", "HEAD"}, {"path", "a.txt"}})));
             },
             {}},
            {"history.fileAt",
             [&] {
                 return outcome(
                     env.call("history.fileAt", with({{"rev", "HEAD"}, {"path", "a.txt"}})));
             },
             {}},
            {"history.commit",
             [&] {
                 return outcome(env.call("history.commit", with({{"sha", "HEAD"}})));
             },
             {}},
            {"conflict.abort",
             [&] {
                 // Exit code 1 is git's answer for a merge stopped by conflicts, which leaves
                 // MERGE_HEAD in place for the abort to end.
                 EXPECT_EQ(git(repo, {"merge", "--no-edit", "otra"}).exit_code, 1);
                 // Work the merge never touched, staged meanwhile, is kept apart first.
                 write_file(repo / "b.txt", "mío\n");
                 git_ok(repo, {"add", "b.txt"});
                 return outcome(env.call("conflict.abort", with({})));
             },
             [&] {
                 EXPECT_FALSE(fs::exists(repo / ".git/MERGE_HEAD"));
                 EXPECT_EQ(read_file(repo / "a.txt"), "dos\n");
                 EXPECT_EQ(read_file(repo / "b.txt"), "mío\n");
             }},
        };
        for (const auto& step : steps) {
            // A failed expectation doesn't stop the loop, so the later requests still run, on
            // whatever state this one left. An empty check function tests as false and is skipped.
            EXPECT_EQ(step.run(), "ok") << step.what;
            if (step.check) step.check();
        }
        // What is named HEAD is untouched.
        for (const auto& [path, content] : shape.files) EXPECT_EQ(read_file(repo / path), content);
    }
}
