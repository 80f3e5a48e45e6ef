#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/run_folder.h"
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
