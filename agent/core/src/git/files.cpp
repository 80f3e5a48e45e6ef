#include "core/git/files.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <iterator>
#include <random>
#include <system_error>

#include "base/unique_fd.h"

namespace lumvane::core::files {

namespace fs = std::filesystem;
using lumvane::base::UniqueFd;

namespace {

Error errno_error() {
    return Error::io(std::error_code(errno, std::generic_category()));
}

bool inside(const fs::path& folder, const fs::path& root) {
    auto f = folder.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++f) {
        if (f == folder.end() || *f != *r) return false;
    }
    return true;
}

// Opens without waiting: a named pipe at the path would otherwise block the
// open until someone else opened its other end. Anything but a regular file
// is refused once open.
Result<UniqueFd> open_regular(const fs::path& path, int flags) {
    UniqueFd fd(::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666));
    if (!fd.valid()) return errno_error();
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return errno_error();
    if (!S_ISREG(st.st_mode)) return Error::io(std::make_error_code(std::errc::invalid_argument));
    return fd;
}

Result<Unit> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno_error();
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return Unit{};
}

// Reads an open descriptor to its end, or its first `limit` bytes.
Result<std::string> read_all(int fd, size_t limit = SIZE_MAX) {
    std::string out;
    char buf[65536];
    while (out.size() < limit) {
        ssize_t n = ::read(fd, buf, std::min(sizeof buf, limit - out.size()));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno_error();
        }
        if (n == 0) return out;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

// Whether copy_file_range cannot copy between these two files at all (a file
// system or kernel without it, two file systems it cannot span): the bytes
// are then read and written here.
bool kernel_cannot_copy(int error) {
    return error == EXDEV || error == EINVAL || error == EOPNOTSUPP || error == ENOSYS ||
           error == EBADF || error == EPERM;
}

using Copied = lumvane::base::Expected<Unit, CopyFailure>;

// The step that just failed, from errno.
CopyFailure failure(bool reading) {
    return CopyFailure{std::error_code(errno, std::generic_category()), reading};
}

Copied write_at(int to, std::string_view bytes, off_t offset) {
    while (!bytes.empty()) {
        ssize_t n = ::pwrite(to, bytes.data(), bytes.size(), offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return lumvane::base::unexpected(failure(false));
        }
        bytes.remove_prefix(static_cast<size_t>(n));
        offset += n;
    }
    return Unit{};
}

// Copies the bytes from `begin` to `end` of `from` to the same place in
// `to`: by the kernel while it can (`kernel` turns false once it cannot),
// else read and written here. A file that got shorter ends the copy early.
Copied copy_range(int from, int to, off_t begin, off_t end, bool& kernel) {
    while (kernel && begin < end) {
        off_t in = begin, out = begin;
        ssize_t n = ::copy_file_range(from, &in, to, &out, static_cast<size_t>(end - begin), 0);
        if (n > 0) {
            begin += n;
            continue;
        }
        if (n == 0) return Unit{};
        if (errno == EINTR) continue;
        if (!kernel_cannot_copy(errno)) return lumvane::base::unexpected(failure(false));
        kernel = false;
    }
    char buf[65536];
    while (begin < end) {
        ssize_t n = ::pread(from, buf,
                            static_cast<size_t>(std::min<off_t>(sizeof buf, end - begin)), begin);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return lumvane::base::unexpected(failure(true));
        if (n == 0) return Unit{};
        auto written = write_at(to, std::string_view(buf, static_cast<size_t>(n)), begin);
        if (!written) return written;
        begin += n;
    }
    return Unit{};
}

// Copies the `size` bytes of `from` into the new, empty file `to`: a clone of
// its blocks where the file system shares them (a reflink: no bytes are
// copied until either file is written), else each stretch of its data,
// copied by the kernel where it can. The holes of a sparse file (a disk
// image's unused space) stay holes, so the copy takes no more room than the
// file. The copy is a file of its own in every case: writing either file
// never changes the other.
Copied copy_bytes(int from, int to, off_t size) {
    if (::ioctl(to, FICLONE, from) == 0) return Unit{};
    bool kernel = true;
    off_t at = 0;
    while (at < size) {
        off_t data = ::lseek(from, at, SEEK_DATA);
        if (data < 0) {
            // Nothing but a hole up to the end.
            if (errno == ENXIO) break;
            // A file system that cannot tell: all of it is data.
            if (errno != EINVAL && errno != EOPNOTSUPP) {
                return lumvane::base::unexpected(failure(true));
            }
            data = at;
        }
        if (data >= size) break;
        off_t hole = ::lseek(from, data, SEEK_HOLE);
        // A file changed meanwhile may answer no hole past its data: the rest
        // is then copied as data, so the loop always moves on.
        if (hole <= data || hole > size) hole = size;
        auto copied = copy_range(from, to, data, hole, kernel);
        if (!copied) return copied;
        at = hole;
    }
    // The length, with a hole at the end.
    if (::ftruncate(to, size) != 0) return lumvane::base::unexpected(failure(false));
    return Unit{};
}

}  // namespace

Result<std::string> read(const fs::path& path) {
    auto fd = open_regular(path, O_RDONLY);
    if (!fd) return std::move(fd).error();
    return read_all(fd->get());
}

std::optional<std::string> read_regular(const fs::path& path) {
    auto bytes = read(path);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

std::optional<std::string> read_regular_prefix(const fs::path& path, size_t limit) {
    auto fd = open_regular(path, O_RDONLY);
    if (!fd) return std::nullopt;
    auto bytes = read_all(fd->get(), limit);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

bool folder_outside(const fs::path& root, const std::string& rel) {
    std::error_code ec;
    fs::path real_root = fs::canonical(root, ec);
    if (ec) return false;
    fs::path folder = fs::weakly_canonical(root / fs::path(rel).parent_path(), ec);
    return ec || !inside(folder, real_root);
}

namespace {

// root/rel with its folder resolved, once that folder is known to be inside
// the root; `replaced` entries at the path itself are removed first.
Result<fs::path> entry_inside(const fs::path& root, const std::string& rel,
                              bool (*replaced)(mode_t)) {
    fs::path target = root / rel;
    std::error_code ec;
    fs::path folder = fs::canonical(target.parent_path(), ec);
    if (ec) return Error::io(ec);
    fs::path real_root = fs::canonical(root, ec);
    if (ec) return Error::io(ec);
    if (!inside(folder, real_root)) {
        return Error::io("la carpeta de «" + rel + "» está fuera del repositorio");
    }
    fs::path entry = folder / target.filename();
    struct stat st;
    if (::lstat(entry.c_str(), &st) == 0 && replaced(st.st_mode) && ::unlink(entry.c_str()) != 0) {
        return errno_error();
    }
    return entry;
}

}  // namespace

namespace {

// A name no other writer picks: the target's own name, hidden, with a random tail.
std::string temporary_name(const fs::path& target) {
    static const char kHex[] = "0123456789abcdef";
    std::random_device random;
    std::string tail;
    for (int i = 0; i < 4; ++i) {
        unsigned bits = random();
        for (int j = 0; j < 4; ++j, bits >>= 4) tail.push_back(kHex[bits & 0xf]);
    }
    return "." + target.filename().string() + ".lumvane-" + tail;
}

// A fresh file in `folder`, removed again unless it is handed on with release().
class TemporaryFile {
  public:
    ~TemporaryFile() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    Result<int> create(const fs::path& target) {
        for (;;) {
            fs::path candidate = target.parent_path() / temporary_name(target);
            fd_.reset(::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
            if (fd_.valid()) {
                path_ = std::move(candidate);
                return fd_.get();
            }
            if (errno != EEXIST) return errno_error();
        }
    }
    // Makes the written content durable, then puts it in the target's place.
    Result<Unit> replace(const fs::path& target) {
        if (::fsync(fd_.get()) != 0) return errno_error();
        fd_.reset();
        if (::rename(path_.c_str(), target.c_str()) != 0) return errno_error();
        path_.clear();
        return Unit{};
    }

  private:
    UniqueFd fd_;
    fs::path path_;
};

}  // namespace

Result<Unit> write_inside(const fs::path& root, const std::string& rel, std::string_view bytes,
                          std::optional<unsigned> mode) {
    auto file = entry_inside(root, rel, [](mode_t) { return false; });
    if (!file) return std::move(file).error();
    struct stat st;
    bool exists = ::lstat(file->c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode))
        return Error::io(std::make_error_code(std::errc::is_a_directory));
    if (exists && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
        return Error::io(std::make_error_code(std::errc::invalid_argument));
    }
    if (!mode && exists && S_ISREG(st.st_mode)) mode = st.st_mode & 07777;

    TemporaryFile temporary;
    auto fd = temporary.create(*file);
    if (!fd) return std::move(fd).error();
    if (mode && ::fchmod(*fd, *mode) != 0) return errno_error();
    LV_TRY(write_all(*fd, bytes));
    return temporary.replace(*file);
}

lumvane::base::Expected<Unit, CopyFailure> create_file(const fs::path& path, std::string_view bytes,
                                                       unsigned mode) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) return lumvane::base::unexpected(failure(false));
    Copied written = ::fchmod(fd.get(), mode) == 0
                         ? write_at(fd.get(), bytes, 0)
                         : Copied(lumvane::base::unexpected(failure(false)));
    if (!written) ::unlink(path.c_str());
    return written;
}

lumvane::base::Expected<bool, CopyFailure> copy_entry(const fs::path& from, const fs::path& to) {
    using lumvane::base::unexpected;
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0) return false;
    if (S_ISLNK(st.st_mode)) {
        std::string target(static_cast<size_t>(st.st_size) + 1, '\0');
        ssize_t n = ::readlink(from.c_str(), target.data(), target.size());
        if (n < 0) return unexpected(failure(true));
        target.resize(static_cast<size_t>(n));
        if (::symlink(target.c_str(), to.c_str()) != 0) return unexpected(failure(false));
        return true;
    }
    if (!S_ISREG(st.st_mode)) return false;
    // Opened without waiting, and refused unless still a regular file: a
    // named pipe put there since would block the open.
    UniqueFd source(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!source.valid()) return unexpected(failure(true));
    struct stat opened;
    if (::fstat(source.get(), &opened) != 0) return unexpected(failure(true));
    if (!S_ISREG(opened.st_mode)) {
        return unexpected(CopyFailure{std::make_error_code(std::errc::invalid_argument), true});
    }
    UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.valid()) return unexpected(failure(false));
    Copied copied = ::fchmod(out.get(), st.st_mode & 07777) == 0
                        ? copy_bytes(source.get(), out.get(), opened.st_size)
                        : Copied(unexpected(failure(false)));
    if (!copied) {
        ::unlink(to.c_str());
        return unexpected(std::move(copied).error());
    }
    return true;
}

Result<Unit> link_inside(const fs::path& root, const std::string& rel, const std::string& target) {
    auto link = entry_inside(root, rel, [](mode_t m) { return !S_ISDIR(m); });
    if (!link) return std::move(link).error();
    if (::symlink(target.c_str(), link->c_str()) != 0) return errno_error();
    return Unit{};
}

namespace {

// The first entry below a folder, other than folders, that is not kept; the
// folder itself when it cannot be read through.
std::optional<std::string> first_unkept_below(const fs::path& root, const fs::path& folder,
                                              const std::function<bool(const std::string&)>& kept) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root / folder, ec), end; it != end; it.increment(ec)) {
        if (ec) break;
        if (it->symlink_status(ec).type() == fs::file_type::directory) continue;
        std::string rel = it->path().lexically_relative(root).string();
        if (!kept(rel)) return rel;
    }
    if (ec) return folder.string();
    return std::nullopt;
}

}  // namespace

std::optional<std::string> in_the_way(const fs::path& root, const std::string& rel,
                                      const std::function<bool(const std::string&)>& kept,
                                      std::unordered_set<std::string>* folders) {
    const fs::path path(rel);
    fs::path prefix;
    for (auto part = path.begin(); part != path.end(); ++part) {
        prefix /= *part;
        const bool last = std::next(part) == path.end();
        if (!last && folders && folders->contains(prefix.native())) continue;
        struct stat st;
        if (::lstat((root / prefix).c_str(), &st) != 0) return std::nullopt;
        if (!S_ISDIR(st.st_mode)) {
            std::string at = prefix.string();
            if (kept(at)) return std::nullopt;
            return at;
        }
        if (last) return first_unkept_below(root, prefix, kept);
        if (folders) folders->insert(prefix.native());
    }
    return std::nullopt;
}

}  // namespace lumvane::core::files
