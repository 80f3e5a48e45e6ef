#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <optional>
#include <thread>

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
    // /tmp comes last, as the place of a run whose socket's path does not
    // fit under a long TMPDIR, when it is root's folder with the sticky bit.
    struct stat system_temp {};
    const bool sticky_temp = ::lstat("/tmp", &system_temp) == 0 && S_ISDIR(system_temp.st_mode) &&
                             system_temp.st_uid == 0 && (system_temp.st_mode & S_ISVTX) != 0;
    for (const auto& c : cases) {
        lumvane::testing::ScopedEnv env(
            {{"XDG_RUNTIME_DIR", c.runtime}, {"TMPDIR", temp.string()}});
        std::vector<fs::path> expected;
        if (c.used) expected.push_back(*c.runtime);
        expected.push_back(temp);
        if (sticky_temp) expected.push_back("/tmp");
        EXPECT_EQ(private_run_parents(), expected) << c.runtime.value_or("(none)");
    }
    // Once only, however the temporary folder names it.
    for (const char* named : {"/tmp", "/tmp/", "/tmp/."}) {
        lumvane::testing::ScopedEnv env({{"XDG_RUNTIME_DIR", std::nullopt}, {"TMPDIR", named}});
        const auto parents = private_run_parents();
        EXPECT_EQ(parents.size(), 1u) << named;
    }
}

namespace {

// A process id that names no process any more.
pid_t gone_process() {
    pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    if (gone > 0) ::waitpid(gone, nullptr, 0);
    return gone;
}

}  // namespace

// What an engine killed mid-run leaves is removed: a run folder whose lock
// nobody holds, whatever process id its name carries. A folder its maker
// still holds stays, even when no process of the id in its name can be seen
// (an engine in another PID namespace), as does anything not named as the
// engines name their folders.
TEST(RunFolder, OnlyRunFoldersNobodyHoldsAreRemoved) {
    TempDir tmp;
    const pid_t gone = gone_process();
    ASSERT_GT(gone, 0);
    const std::string dead = std::to_string(gone), alive = std::to_string(::getpid());
    std::vector<RunFolder> held;
    for (const std::string& prefix :
         {"lumvane-git-" + dead + "-3-", "lumvane-ai-" + dead + "-0-",
          "lumvane-git-" + alive + "-4-", "lumvane-ai-" + alive + "-1-"}) {
        auto made = RunFolder::create(tmp.path(), prefix);
        ASSERT_TRUE(made) << made.error().debug();
        write_file(made->path() / "trace", "{}");
        held.push_back(std::move(*made));
    }
    const std::vector<std::string> removed = {
        "lumvane-git-" + dead + "-3-AbC123", "lumvane-ai-" + dead + "-0-AbC123",
        "lumvane-git-" + alive + "-3-AbC123", "lumvane-ai-" + alive + "-0-AbC123",
        "lumvane-git-XyZ789"};
    const std::vector<std::string> kept = {"lumvane-git-", "lumvane-git-x-3-AbC123",
                                           "lumvane-ai-XyZ789", "otra-" + dead + "-3-AbC123"};
    for (const auto& name : removed) write_file(tmp / name / "sub" / "trace", "{}");
    for (const auto& name : kept) write_file(tmp / name / "trace", "{}");
    // A link named as a run folder is never followed.
    write_file(tmp / "fuera" / "f.txt", "queda");
    fs::create_directory_symlink(tmp / "fuera", tmp / ("lumvane-git-" + dead + "-5-EnLace"));

    remove_abandoned_run_folders(tmp.path());
    for (const auto& name : removed) EXPECT_FALSE(fs::exists(tmp / name)) << name;
    for (const auto& name : kept) EXPECT_TRUE(fs::exists(tmp / name)) << name;
    for (const RunFolder& run : held) EXPECT_TRUE(fs::exists(run.path() / "trace")) << run.path();
    EXPECT_TRUE(fs::exists(tmp / "fuera" / "f.txt"));

    // Released with their maker, they go with the next sweep.
    std::vector<fs::path> paths;
    for (const RunFolder& run : held) paths.push_back(run.path());
    held.clear();
    for (const fs::path& path : paths) EXPECT_FALSE(fs::exists(path)) << path;
}

// A folder being made is never taken by a sweep running at that moment: its
// maker gets a folder that exists for as long as it holds it.
TEST(RunFolder, ASweepNeverTakesAFolderBeingMade) {
    TempDir tmp;
    std::atomic<bool> done{false};
    std::thread sweeper([&] {
        while (!done) remove_abandoned_run_folders(tmp.path());
    });
    std::vector<std::string> lost;
    for (int i = 0; i < 1000 && lost.size() < 5; ++i) {
        auto run = RunFolder::create(tmp.path(), "lumvane-git-1-" + std::to_string(i) + "-");
        if (!run) {
            lost.push_back(run.error().debug());
            continue;
        }
        // The folder can be written in, and stays.
        std::ofstream(run->path() / "config") << "x";
        if (!fs::exists(run->path() / "config")) lost.push_back(run->path().string());
    }
    done = true;
    sweeper.join();
    EXPECT_EQ(lost, std::vector<std::string>{});
}
