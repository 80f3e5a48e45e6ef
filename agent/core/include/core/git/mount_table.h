#pragma once
// This process's mount table (/proc/self/mountinfo): which folder of which
// file system each mount shows, and where. A bind mount shows a folder of its
// file system other than the root ("/etc/apt" shown at "/home/ana/apt").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumvane::core::mount_table {

struct Mount {
    uint64_t id = 0;
    // The file system's device, "major:minor".
    std::string device;
    // The folder of the file system the mount shows, and where it shows it.
    std::string root;
    std::string point;
};

// The mounts in the table's order, where a mount made later over the same
// point comes after the one it covers; empty when the table cannot be read.
std::vector<Mount> read();

// Whether `path` is `folder` or lies under it (both absolute, without a
// trailing slash but for "/").
bool under(std::string_view path, std::string_view folder);

// The mount a folder lies on, by the id the system gives for it (statx) of
// its nearest existing folder; none when the system gives none.
std::optional<uint64_t> mount_of(const std::string& path);

// The other paths that show the folder at `path` (absolute, links resolved):
// for the mount `path` lies on, each other mount of the same file system
// whose folder holds the same folder, with that folder's path under it. A
// folder of /etc bound into a home is shown again at /etc. The mount is the
// one with id `mount` when the table has it above `path`; else the deepest
// above it, the latest made there.
std::vector<std::string> other_paths(const std::string& path, const std::vector<Mount>& table,
                                     std::optional<uint64_t> mount = std::nullopt);

}  // namespace lumvane::core::mount_table
