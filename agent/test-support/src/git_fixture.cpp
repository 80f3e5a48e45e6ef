/*
 * Runs the system git for tests and builds small repositories with it. The other helpers go
 * through git, which fixes the author, committer and dates, so that the same tree, message and
 * parent give the same commit id; the bulk import instead writes a fast-import stream with its own
 * times. init_repo has to come before commit_files or import_linear_history on a new folder.
 */
#include "testing/git_fixture.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

#include "base/process.h"
#include "base/text.h"
#include "testing/sealed_home.h"
#include "testing/system_git.h"
#include "testing/temp_dir.h"

namespace lumvane::testing {

GitResult git(const std::filesystem::path& dir, const std::vector<std::string>& args) {
    base::SpawnSpec spec;
    spec.program = system_git_path().string();
    spec.args = args;
    spec.cwd = dir;
    spec.env_set = sealed_git_environment();
    spec.env_set.insert(spec.env_set.end(), {{"GIT_AUTHOR_NAME", "Ana Prueba"},
                                             {"GIT_AUTHOR_EMAIL", "ana@example.com"},
                                             {"GIT_COMMITTER_NAME", "Ana Prueba"},
                                             {"GIT_COMMITTER_EMAIL", "ana@example.com"},
                                             {"GIT_AUTHOR_DATE", "2024-01-02T03:04:05Z"},
                                             {"GIT_COMMITTER_DATE", "2024-01-02T03:04:05Z"},
                                             {"LC_ALL", "C"}});
    auto r = base::run_capture(spec);
    // Only a git that cannot start throws. A non-zero exit code goes back to the caller, which
    // import_linear_history uses to ask whether HEAD exists.
    if (!r) throw std::runtime_error("git could not start: " + r.error());
    return GitResult{r->exit_code, r->out, r->err};
}

std::string git_ok(const std::filesystem::path& dir, const std::vector<std::string>& args) {
    GitResult r = git(dir, args);
    // A failed command is recorded as a test failure but does not stop the test, so callers still
    // get whatever was printed.
    EXPECT_EQ(r.exit_code, 0) << "git " << (args.empty() ? "" : args[0]) << ": " << r.err;
    return r.out;
}

std::string git_line(const std::filesystem::path& dir, const std::vector<std::string>& args) {
    return std::string(base::trim(git_ok(dir, args)));
}

std::string noise(size_t bytes) {
    // The seed is fixed, so each call gives the same bytes and a shorter result is the beginning
    // of a longer one.
    std::mt19937 gen(7);
    std::string s(bytes, '\0');
    for (auto& c : s) c = static_cast<char>(gen());
    return s;
}

void init_repo(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    git_ok(dir, {"init", "-q", "-b", "main"});
    git_ok(dir, {"config", "user.name", "Ana Prueba"});
    git_ok(dir, {"config", "user.email", "ana@example.com"});
    git_ok(dir, {"config", "commit.gpgsign", "false"});
}

std::string commit_files(const std::filesystem::path& dir,
                         const std::vector<std::pair<std::string, std::string>>& files,
                         const std::string& message) {
    for (const auto& [rel, content] : files) write_file(dir / rel, content);
    // Stages everything in the working tree, deletions and files left by the test included, not
    // just the files written above. If nothing has changed, the commit fails and is recorded as a
    // test failure.
    git_ok(dir, {"add", "-A"});
    git_ok(dir, {"commit", "-q", "-m", message});
    return git_line(dir, {"rev-parse", "HEAD"});
}

}  // namespace lumvane::testing

namespace lumvane::testing {

// Adds empty commits c1, c2 and so on to the current branch, one second apart: first_time 100 and
// count 3 give the times 100, 101 and 102. Only objects and the branch are written; the index and
// the working tree stay as they were.
void import_linear_history(const std::filesystem::path& dir, int count, int64_t first_time) {
    // Gives the full name, such as refs/heads/main, even when the branch has no commit yet.
    std::string branch = git_line(dir, {"symbolic-ref", "HEAD"});
    bool has_tip = git(dir, {"rev-parse", "-q", "--verify", "HEAD"}).exit_code == 0;
    std::string stream;
    for (int i = 1; i <= count; ++i) {
        std::string msg = "c" + std::to_string(i);
        stream += "commit " + branch + "\ncommitter Ana Prueba <ana@example.com> " +
                  std::to_string(first_time + i - 1) + " +0000\ndata " +
                  std::to_string(msg.size()) + "\n" + msg + "\n";
        // Later commits continue fast-import's own tip of the branch.
        if (i == 1 && has_tip) stream += "from " + branch + "^0\n";
        stream += "\n";
    }
    // The shell command below reads this file by its relative path, so dir must be the top of a
    // repository whose .git is a folder.
    write_file(dir / ".git/lumvane-import", stream);
    base::SpawnSpec spec{.program = "/bin/sh",
                         .args = {"-c", "git fast-import --quiet < .git/lumvane-import"},
                         .cwd = dir};
    auto r = base::run_capture(spec);
    EXPECT_TRUE(r && r->exit_code == 0) << (r ? r->err : r.error());
    std::filesystem::remove(dir / ".git/lumvane-import");
}

}  // namespace lumvane::testing
