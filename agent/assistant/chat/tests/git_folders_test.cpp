#include "assistant/chat/git_folders.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "testing/git_fixture.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace git_folders = lumvane::assistant::chat::git_folders;

// A repository with a linked worktree, a submodule's git folder, a folder
// link into `.git` and a git folder kept apart from its working tree.
class GitFolders : public ::testing::Test {
  protected:
    void SetUp() override {
        lumvane::testing::init_repo(repo);
        lumvane::testing::commit_files(repo, {{"a.txt", "uno\n"}}, "primero");
        lumvane::testing::git_ok(repo, {"worktree", "add", "-q", linked.string()});
        fs::create_directories(repo / "sub" / ".git");
        fs::create_symlink(".git/hooks", repo / "ganchos");
        lumvane::testing::git_ok(root, {"init", "-q", "--separate-git-dir",
                                        (root / "aparte.git").string(), apart.string()});
    }
    lumvane::testing::TempDir dir;
    fs::path root = fs::canonical(dir.path());
    fs::path repo = root / "repo";
    fs::path linked = root / "enlazado";
    fs::path apart = root / "suelto";
};

TEST_F(GitFolders, WritesIntoAnyGitFolderAndNowhereElse) {
    EXPECT_EQ(git_folders::of(repo), std::vector<fs::path>{repo / ".git"});
    EXPECT_EQ(git_folders::of(repo / "sub" / "x"), std::vector<fs::path>{repo / "sub" / ".git"});
    EXPECT_EQ(git_folders::of(linked),
              (std::vector<fs::path>{repo / ".git" / "worktrees" / "enlazado", repo / ".git"}));
    EXPECT_EQ(git_folders::of(apart), std::vector<fs::path>{root / "aparte.git"});
    EXPECT_TRUE(git_folders::of(root).empty());

    struct Case {
        fs::path path;
        fs::path folder;
        bool inside;
    };
    const std::vector<Case> cases = {
        {repo / ".git" / "config", repo, true},
        {repo / ".git" / "refs" / "heads" / "nueva", repo, true},
        {".git/hooks/post-commit", repo, true},
        {repo / "ganchos" / "post-commit", repo, true},
        {"ganchos/pre-push", repo, true},
        {repo / "sub" / ".git" / "config", repo, true},
        {repo / "x" / ".." / ".git" / "HEAD", repo, true},
        {repo / ".git", repo, true},
        {root / "aparte.git" / "config", apart, true},
        {root / "aparte.git" / "hooks" / "post-commit", apart, true},
        {linked / "a.txt", linked, false},
        {repo / ".git" / "worktrees" / "enlazado" / "HEAD", linked, true},
        {repo / ".git" / "config", linked, true},
        {repo / "a.txt", repo, false},
        {repo / ".gitignore", repo, false},
        {repo / ".github" / "x.yml", repo, false},
        {root / "aparte.git" / "config", repo, false},
        {"nota.txt", repo, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string() + " from " + c.folder.string());
        EXPECT_EQ(git_folders::inside(c.path, c.folder, git_folders::of(c.folder)), c.inside);
    }
}

TEST_F(GitFolders, FileToolsByTheirPath) {
    auto input = [](const char* member, const fs::path& path) {
        return lumvane::base::json{{member, path.string()}, {"content", "x"}}.dump();
    };
    const fs::path hook = repo / ".git" / "hooks" / "post-commit";
    for (const char* tool : {"Write", "Edit", "MultiEdit"}) {
        EXPECT_TRUE(git_folders::file_tool_writes(tool, input("file_path", hook), repo)) << tool;
        EXPECT_FALSE(git_folders::file_tool_writes(tool, input("file_path", repo / "a.txt"), repo))
            << tool;
    }
    EXPECT_TRUE(git_folders::file_tool_writes(
        "NotebookEdit", input("notebook_path", repo / ".git" / "x.ipynb"), repo));
    EXPECT_FALSE(git_folders::file_tool_writes("Read", input("file_path", hook), repo));
    EXPECT_FALSE(git_folders::file_tool_writes("Bash", input("command", hook), repo));
    EXPECT_FALSE(git_folders::file_tool_writes("Write", "no es json", repo));
    EXPECT_FALSE(git_folders::file_tool_writes("Write", "{}", repo));
}

// Where the git of a shell command runs when it is not the repository's own
// top, which is where every command of the program starts; the linked
// worktree and the folder with a git file are tops of their own.
TEST_F(GitFolders, WhereAGitCommandRunsElsewhere) {
    auto bash = [](const std::string& command) {
        return lumvane::base::json{{"command", command}}.dump();
    };
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"git status", std::nullopt},
        {"git -C . status", std::nullopt},
        {"git -C sub/.. log", std::nullopt},
        {"cd sub && cd .. && git log", std::nullopt},
        {"ls vendor", std::nullopt},
        {"git -C vendor/lib status", (repo / "vendor" / "lib").string()},
        {"git -C vendor/lib/ status", (repo / "vendor" / "lib").string()},
        {"cd vendor/lib && git status", (repo / "vendor" / "lib").string()},
        {"git --git-dir=vendor/lib status", (repo / "vendor" / "lib").string()},
        {"git --work-tree=.. status", root.string()},
        {"git -C sub status; git -C /tmp/otro log", (repo / "sub").string() + ", /tmp/otro"},
        {"cd && git status", "~"},
    };
    for (const auto& [command, where] : cases)
        EXPECT_EQ(git_folders::git_elsewhere("Bash", bash(command), repo), where) << command;
    EXPECT_EQ(git_folders::git_elsewhere("Bash", bash("git status"), linked), std::nullopt);
    EXPECT_EQ(git_folders::git_elsewhere("Bash", bash("git status"), apart), std::nullopt);
    // A folder that holds no repository: git finds whatever holds it.
    EXPECT_EQ(git_folders::git_elsewhere("Bash", bash("git status"), root), root.string());
    EXPECT_EQ(git_folders::git_elsewhere("Bash", bash("ls"), root), std::nullopt);
    EXPECT_EQ(git_folders::git_elsewhere("Read", R"({"file_path":"x"})", root), std::nullopt);
    EXPECT_EQ(git_folders::git_elsewhere("Bash", "no es json", repo), std::nullopt);
}

}  // namespace
