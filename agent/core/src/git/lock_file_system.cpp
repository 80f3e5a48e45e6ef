// Whether a lock lies where only this machine's processes can use it.
#include <linux/magic.h>
#include <sys/vfs.h>

#include <cerrno>

#include "core/git/stale_lock.h"

namespace lumvane::core::stale_lock {

bool on_local_file_system(int folder) {
    struct statfs fs;
    int r;
    do {
        r = ::fstatfs(folder, &fs);
    } while (r != 0 && errno == EINTR);
    if (r != 0) return false;
    // Only kinds that live on this machine's own disks or memory: a network
    // file system (NFS, SMB, 9p, virtiofs), a FUSE one (sshfs) or any kind
    // not named here may be shared with processes out of sight.
    static constexpr unsigned long kLocal[] = {
        EXT4_SUPER_MAGIC,  // ext2, ext3 and ext4
        XFS_SUPER_MAGIC,
        BTRFS_SUPER_MAGIC,
        TMPFS_MAGIC,
        RAMFS_MAGIC,
        F2FS_SUPER_MAGIC,
        OVERLAYFS_SUPER_MAGIC,
        REISERFS_SUPER_MAGIC,
        NILFS_SUPER_MAGIC,
        MSDOS_SUPER_MAGIC,  // vfat
        EXFAT_SUPER_MAGIC,
        0x2fc12fc1,  // zfs
        0xca451a4e,  // bcachefs
        0x3153464a,  // jfs
        0x5346544e,  // ntfs3
        0x482b,      // hfsplus
    };
    const auto type = static_cast<unsigned long>(fs.f_type);
    for (unsigned long local : kLocal) {
        if (type == local) return true;
    }
    return false;
}

}  // namespace lumvane::core::stale_lock
