#include "testing/mounts.h"

#include <sys/mount.h>
#include <unistd.h>

#include "testing/temp_dir.h"

namespace lumvane::testing {

bool mounting_permitted() {
    if (::geteuid() != 0) return false;
    TempDir dir;
    if (::mount("tmpfs", dir.path().c_str(), "tmpfs", 0, "size=64k") != 0) return false;
    (void)::umount2(dir.path().c_str(), MNT_DETACH);
    return true;
}

}  // namespace lumvane::testing
