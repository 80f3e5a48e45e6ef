#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>

#include "core/run_folder.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

using namespace lumvane::core;
using lumvane::testing::read_file;
using lumvane::testing::TempDir;
using lumvane::testing::write_file;
namespace fs = std::filesystem;

TEST(RunFolder, PrivateUnguessableAndRemovedWithItsContents) {
    TempDir tmp;
    auto a = RunFolder::create(tmp / "nuevo" / "padre", "run-1-");
    auto b = RunFolder::create(tmp / "nuevo" / "padre", "run-1-");
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    fs::path pa = a->path();
    EXPECT_NE(pa, b->path());
    EXPECT_TRUE(pa.filename().string().starts_with("run-1-"));
    struct stat st {};
    ASSERT_EQ(::stat(pa.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    write_file(pa / "x" / "y" / "z.txt", "z");
    a->remove();
    EXPECT_FALSE(fs::exists(pa));
    a->remove();  // a second call does nothing
}

TEST(RunFolder, RemovalUnlinksLinksInsteadOfFollowingThem) {
    TempDir tmp;
    write_file(tmp / "fuera" / "f.txt", "queda");
    fs::path inside;
    {
        auto run = RunFolder::create(tmp.path(), "run-");
        ASSERT_TRUE(run);
        inside = run->path();
        fs::create_directory_symlink(tmp / "fuera", inside / "enlace-carpeta");
        fs::create_symlink(tmp / "fuera" / "f.txt", inside / "enlace-archivo");
    }  // dropping it removes it
    EXPECT_FALSE(fs::exists(inside));
    EXPECT_EQ(read_file(tmp / "fuera" / "f.txt"), "queda");

    // A link given as the folder itself is removed, its target kept.
    fs::create_directory_symlink(tmp / "fuera", tmp / "enlace");
    EXPECT_TRUE(remove_tree(tmp / "enlace"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(tmp / "enlace")));
    EXPECT_TRUE(fs::exists(tmp / "fuera" / "f.txt"));
}

// Run folders go to $XDG_RUNTIME_DIR only when it is this user's private
// folder itself, never through a link, nor into one others may enter.
TEST(RunFolder, RuntimeFolderOnlyWhenPrivate) {
    TempDir tmp;
    fs::create_directories(tmp / "privada");
    fs::permissions(tmp / "privada", fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directories(tmp / "abierta");
    fs::permissions(tmp / "abierta",
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec,
                    fs::perm_options::replace);
    fs::create_directory_symlink(tmp / "privada", tmp / "enlace");
    const fs::path temp = tmp / "temporal";
    fs::create_directories(temp);
    struct Case {
        std::optional<std::string> runtime;
        bool used;
    } cases[] = {
        {(tmp / "privada").string(), true},
        {(tmp / "abierta").string(), false},
        {(tmp / "enlace").string(), false},
        {(tmp / "falta").string(), false},
        {"relativa", false},
        {std::nullopt, false},
    };
    for (const auto& c : cases) {
        lumvane::testing::ScopedEnv env(
            {{"XDG_RUNTIME_DIR", c.runtime}, {"TMPDIR", temp.string()}});
        std::vector<fs::path> expected;
        if (c.used) expected.push_back(*c.runtime);
        expected.push_back(temp);
        EXPECT_EQ(private_run_parents(), expected) << c.runtime.value_or("(none)");
    }
}

// What an engine killed mid-run leaves is removed once no engine of that
// process id runs; a live engine's folders, and anything else, stay.
TEST(RunFolder, AbandonedRunFoldersAreRemoved) {
    TempDir tmp;
    pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ASSERT_GT(gone, 0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    const std::string dead = std::to_string(gone), alive = std::to_string(::getpid());
    const std::vector<std::string> removed = {"lumvane-git-" + dead + "-3-AbC123",
                                              "lumvane-ai-" + dead + "-0-AbC123",
                                              "lumvane-git-XyZ789"};
    const std::vector<std::string> kept = {"lumvane-git-" + alive + "-3-AbC123",
                                           "lumvane-ai-" + alive + "-0-AbC123", "lumvane-git-",
                                           "lumvane-git-x-3-AbC123", "otra-" + dead + "-3-AbC123"};
    for (const auto& name : removed) write_file(tmp / name / "trace", "{}");
    for (const auto& name : kept) write_file(tmp / name / "trace", "{}");
    remove_abandoned_run_folders(tmp.path());
    for (const auto& name : removed) EXPECT_FALSE(fs::exists(tmp / name)) << name;
    for (const auto& name : kept) EXPECT_TRUE(fs::exists(tmp / name)) << name;
}
