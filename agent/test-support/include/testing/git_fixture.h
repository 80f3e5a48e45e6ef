#pragma once
// Real git repositories for tests, with fixed identities and dates so commit
// ids are the same on every run.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace lumvane::testing {

struct GitResult {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// Runs git in `dir` with a fixed identity and date; throws on a failed start.
GitResult git(const std::filesystem::path& dir, const std::vector<std::string>& args);
// Same, but a non-zero exit fails the current test (and returns the output).
std::string git_ok(const std::filesystem::path& dir, const std::vector<std::string>& args);
// git_ok's output without the blanks around it: one id, name or value.
std::string git_line(const std::filesystem::path& dir, const std::vector<std::string>& args);

// Bytes that do not compress (the same on every run): slow transfers.
std::string noise(size_t bytes);

// git init -b main with a local identity.
void init_repo(const std::filesystem::path& dir);
// Writes the files, stages all and commits; returns the new commit id.
std::string commit_files(const std::filesystem::path& dir,
                         const std::vector<std::pair<std::string, std::string>>& files,
                         const std::string& message);

}  // namespace lumvane::testing

namespace lumvane::testing {

// Appends `count` commits ("c1" … "cN", no files) to the current branch in one
// fast-import run: long histories without a git run per commit. Commit i is made
// at `first_time` + i - 1 (Unix seconds).
void import_linear_history(const std::filesystem::path& dir, int count,
                           int64_t first_time = 1700000001);

}  // namespace lumvane::testing
