// lumvane-slow-folder BACKING MOUNTPOINT DELAY_MS SLOW_PID
//
// Mounts BACKING at MOUNTPOINT through FUSE, in the foreground, and makes every look at it from
// the process SLOW_PID (all its threads; 0: from every process) wait DELAY_MS first, as a
// network share far away does. Other processes go through at once, so a test's engine and its
// git work there at the usual pace while the app under test meets the slowness.
// The kernel keeps names it has looked up (a share's client does too) but no attributes and no
// names found missing, so every other look reaches here. SIGTERM unmounts and ends it.

#define FUSE_USE_VERSION 31

#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <fuse_lowlevel.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

namespace {

struct Options {
    std::string backing;
    std::chrono::milliseconds delay{0};
    pid_t slowProcess = 0;
};

const Options& options() {
    return *static_cast<const Options*>(fuse_get_context()->private_data);
}

// The process a thread belongs to: FUSE names the calling thread.
pid_t processOf(pid_t thread) {
    std::ifstream status("/proc/" + std::to_string(thread) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Tgid:", 0) == 0) return pid_t(std::atol(line.c_str() + 5));
    }
    return thread;
}

void waitIfSlow() {
    const Options& o = options();
    if (o.delay.count() <= 0) return;
    if (o.slowProcess != 0 && processOf(fuse_get_context()->pid) != o.slowProcess) return;
    // In short steps: told to end, the server ends at once, however long a look was to wait
    // (its threads cannot be cancelled while they answer).
    fuse_session* session = fuse_get_session(fuse_get_context()->fuse);
    const auto until = std::chrono::steady_clock::now() + o.delay;
    while (!fuse_session_exited(session)) {
        const auto left = until - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) return;
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(20)));
    }
}

std::string real(const char* path) {
    return options().backing + path;
}

int result(int value) {
    return value < 0 ? -errno : value;
}

void* onInit(fuse_conn_info*, fuse_config* config) {
    config->use_ino = 1;
    config->entry_timeout = 60;
    config->attr_timeout = 0;
    config->negative_timeout = 0;
    return fuse_get_context()->private_data;
}

int onGetattr(const char* path, struct stat* st, fuse_file_info*) {
    waitIfSlow();
    return result(::lstat(real(path).c_str(), st));
}

int onAccess(const char* path, int mask) {
    waitIfSlow();
    return result(::access(real(path).c_str(), mask));
}

int onReadlink(const char* path, char* buffer, size_t size) {
    waitIfSlow();
    const ssize_t length = ::readlink(real(path).c_str(), buffer, size - 1);
    if (length < 0) return -errno;
    buffer[length] = '\0';
    return 0;
}

int onReaddir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
              fuse_readdir_flags) {
    waitIfSlow();
    DIR* dir = ::opendir(real(path).c_str());
    if (dir == nullptr) return -errno;
    while (dirent* entry = ::readdir(dir)) {
        struct stat st {};
        st.st_ino = entry->d_ino;
        st.st_mode = mode_t(DTTOIF(entry->d_type));
        if (fill(buffer, entry->d_name, &st, 0, fuse_fill_dir_flags(0)) != 0) break;
    }
    ::closedir(dir);
    return 0;
}

int onMkdir(const char* path, mode_t mode) {
    waitIfSlow();
    return result(::mkdir(real(path).c_str(), mode));
}

int onRmdir(const char* path) {
    waitIfSlow();
    return result(::rmdir(real(path).c_str()));
}

int onUnlink(const char* path) {
    waitIfSlow();
    return result(::unlink(real(path).c_str()));
}

int onSymlink(const char* target, const char* path) {
    waitIfSlow();
    return result(::symlink(target, real(path).c_str()));
}

int onLink(const char* from, const char* to) {
    waitIfSlow();
    return result(::link(real(from).c_str(), real(to).c_str()));
}

int onRename(const char* from, const char* to, unsigned int flags) {
    if (flags != 0) return -EINVAL;
    waitIfSlow();
    return result(::rename(real(from).c_str(), real(to).c_str()));
}

int onChmod(const char* path, mode_t mode, fuse_file_info*) {
    waitIfSlow();
    return result(::chmod(real(path).c_str(), mode));
}

int onTruncate(const char* path, off_t size, fuse_file_info* file) {
    waitIfSlow();
    return result(file ? ::ftruncate(int(file->fh), size) : ::truncate(real(path).c_str(), size));
}

int onUtimens(const char* path, const timespec times[2], fuse_file_info*) {
    waitIfSlow();
    return result(::utimensat(AT_FDCWD, real(path).c_str(), times, AT_SYMLINK_NOFOLLOW));
}

int onCreate(const char* path, mode_t mode, fuse_file_info* file) {
    waitIfSlow();
    const int fd = ::open(real(path).c_str(), file->flags, mode);
    if (fd < 0) return -errno;
    file->fh = uint64_t(fd);
    return 0;
}

int onOpen(const char* path, fuse_file_info* file) {
    waitIfSlow();
    const int fd = ::open(real(path).c_str(), file->flags);
    if (fd < 0) return -errno;
    file->fh = uint64_t(fd);
    return 0;
}

int onRead(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* file) {
    return result(int(::pread(int(file->fh), buffer, size, offset)));
}

int onWrite(const char*, const char* buffer, size_t size, off_t offset, fuse_file_info* file) {
    return result(int(::pwrite(int(file->fh), buffer, size, offset)));
}

int onStatfs(const char* path, struct statvfs* st) {
    waitIfSlow();
    return result(::statvfs(real(path).c_str(), st));
}

int onRelease(const char*, fuse_file_info* file) {
    ::close(int(file->fh));
    return 0;
}

int onFsync(const char*, int, fuse_file_info* file) {
    return result(::fsync(int(file->fh)));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s BACKING MOUNTPOINT DELAY_MS SLOW_PID\n", argv[0]);
        return 2;
    }
    Options o;
    o.backing = argv[1];
    o.delay = std::chrono::milliseconds(std::atol(argv[3]));
    o.slowProcess = pid_t(std::atol(argv[4]));

    fuse_operations operations{};
    operations.init = onInit;
    operations.getattr = onGetattr;
    operations.access = onAccess;
    operations.readlink = onReadlink;
    operations.readdir = onReaddir;
    operations.mkdir = onMkdir;
    operations.rmdir = onRmdir;
    operations.unlink = onUnlink;
    operations.symlink = onSymlink;
    operations.link = onLink;
    operations.rename = onRename;
    operations.chmod = onChmod;
    operations.truncate = onTruncate;
    operations.utimens = onUtimens;
    operations.create = onCreate;
    operations.open = onOpen;
    operations.read = onRead;
    operations.write = onWrite;
    operations.statfs = onStatfs;
    operations.release = onRelease;
    operations.fsync = onFsync;

    // Foreground, one folder; threads of its own so slow looks wait side by side.
    char* fuseArguments[] = {argv[0],
                             argv[2],
                             const_cast<char*>("-f"),
                             const_cast<char*>("-o"),
                             const_cast<char*>("fsname=lumvane-slow"),
                             nullptr};
    return fuse_main(5, fuseArguments, &operations, &o);
}
