// Where else the mount table shows a folder: the other mounts of its file system that hold it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/git/mount_table.h"

using lumvane::core::mount_table::Mount;
using lumvane::core::mount_table::other_paths;

namespace {

// A laptop's table: the root file system, a home partition, a bind of /etc/apt into a home and
// a mount made over it later, and a btrfs disk whose subvolumes are mounted as / and /srv.
const std::vector<Mount> kTable = {
    {1, "8:1", "/", "/"},
    {2, "8:2", "/", "/home"},
    {3, "8:1", "/etc/apt", "/home/ana/apt"},
    {4, "8:1", "/usr/share", "/home/ana/tapado"},
    {5, "8:3", "/", "/home/ana/tapado"},
    {6, "8:4", "/@", "/mnt/b"},
    {7, "8:4", "/@srv", "/srv/b"},
    {8, "8:4", "/", "/mnt/disco"},
    {9, "8:2", "/ana/proyectos", "/home/ana/trabajo"},
};

}  // namespace

TEST(MountTable, AFolderIsShownAgainWhereItsFileSystemIsMountedWhole) {
    const struct {
        const char* path;
        std::vector<std::string> others;
    } cases[] = {
        {"/home/ana/apt", {"/etc/apt"}},
        {"/home/ana/apt/sources.list.d/nuevo", {"/etc/apt/sources.list.d/nuevo"}},
        {"/etc/apt", {"/home/ana/apt"}},
        {"/etc", {}},
        {"/", {}},
        // The latest mount at a point is what shows there.
        {"/home/ana/tapado/x", {}},
        // A home partition shows only at /home; a folder of it bound into the home again.
        {"/home/ana/trabajo/sub", {"/home/ana/proyectos/sub"}},
        {"/home/ana/proyectos", {"/home/ana/trabajo"}},
        {"/home/anabel", {}},
        // Subvolumes: a prefix of a name is no folder above it.
        {"/srv/b/datos", {"/mnt/disco/@srv/datos"}},
        {"/mnt/b/etc", {"/mnt/disco/@/etc"}},
        {"/mnt/disco/@srv", {"/srv/b"}},
    };
    for (const auto& c : cases) EXPECT_EQ(other_paths(c.path, kTable), c.others) << c.path;
    EXPECT_TRUE(other_paths("/home/ana/apt", {}).empty());
    // The mount the system names wins: /etc bound over /home/ana after a mount was made at
    // /home/ana/x hides that one, whose point is deeper.
    const std::vector<Mount> covered = {
        {1, "8:1", "/", "/"},
        {2, "8:3", "/", "/home/ana/x"},
        {3, "8:1", "/etc", "/home/ana"},
    };
    EXPECT_EQ(other_paths("/home/ana/x/apt", covered, 3), std::vector<std::string>{"/etc/x/apt"});
    EXPECT_TRUE(other_paths("/home/ana/x/apt", covered).empty()) << "the deepest, unnamed";
    EXPECT_TRUE(other_paths("/home/ana/x/apt", covered, 99).empty()) << "an id not in the table";
}
