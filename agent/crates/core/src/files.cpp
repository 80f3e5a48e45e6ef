/*
 * Reads whole files into memory and writes files or symbolic links below a root folder, handing
 * system failures back as Error values. Both writers first go through entry_inside, which resolves
 * the parent folder, compares it with the resolved root and clears some kinds of entry at the
 * final name; only then do they create the new one. File contents are opened through open_regular,
 * so reads and writes act on regular files alone. in_the_way changes nothing on disk: it looks for
 * an entry that stands on a path and that the caller's predicate does not keep.
 */
#include "core/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>
#include <system_error>

#include "base/unique_fd.h"

namespace lumvane_core::files {

namespace fs = std::filesystem;
using lumvane::base::UniqueFd;

namespace {

// Must be called straight after the failing system call, before another call can overwrite errno.
Error errno_error() {
    return Error::io(std::error_code(errno, std::generic_category()));
}

// Compares whole components, not characters: with root /a/repo, /a/repo/x is inside and
// /a/repository is not. Both paths must already be canonical, since ".." and links are compared as
// spelled. The root itself counts as inside.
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
    // Asks about the open descriptor, not the path, so the answer holds for the very file used
    // afterwards.
    if (::fstat(fd.get(), &st) != 0) return errno_error();
    if (!S_ISREG(st.st_mode)) return Error::io(std::make_error_code(std::errc::invalid_argument));
    return fd;
}

// write may take fewer bytes than offered, so the loop drops what went out and offers the rest. A
// failure midway leaves the earlier bytes in the file.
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

// Reads an open descriptor to its end.
Result<std::string> read_all(int fd) {
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno_error();
        }
        if (n == 0) return out;
        out.append(buf, static_cast<size_t>(n));
    }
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

namespace {

// root/rel with its folder resolved, once that folder is known to be inside
// the root; `replaced` entries at the path itself are removed first.
Result<fs::path> entry_inside(const fs::path& root, const std::string& rel,
                              bool (*replaced)(mode_t)) {
    fs::path target = root / rel;
    std::error_code ec;
    // canonical needs an existing folder, so a missing parent is an error and is not created. The
    // last name is left unresolved, so that a link there is seen rather than followed.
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

Result<Unit> write_inside(const fs::path& root, const std::string& rel, std::string_view bytes) {
    // Removing a link first makes the bytes land in a new file at this name, not in the link's
    // target. An existing regular file is truncated in place.
    auto file = entry_inside(root, rel, [](mode_t m) { return S_ISLNK(m); });
    if (!file) return std::move(file).error();
    // O_NOFOLLOW makes the open fail if a link has appeared at the name since entry_inside looked.
    auto fd = open_regular(*file, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW);
    if (!fd) return std::move(fd).error();
    return write_all(fd->get(), bytes);
}

Result<Unit> link_inside(const fs::path& root, const std::string& rel, const std::string& target) {
    // symlink fails on a name that exists, so whatever is there goes first, except a folder, which
    // stays and makes the call fail.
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
    // Links to folders are not entered and count as entries. A failed step turns the iterator into
    // the end one, so ec is tested again after the loop.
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

// Walks down from the first component: for "sub/f.txt" it looks at "sub", then at "sub/f.txt". A
// prefix that lstat cannot find ends the walk with nothing in the way; a non-folder ends it with
// its own path unless kept; a folder at the full path is searched.
std::optional<std::string> in_the_way(const fs::path& root, const std::string& rel,
                                      const std::function<bool(const std::string&)>& kept) {
    const fs::path path(rel);
    fs::path prefix;
    for (auto part = path.begin(); part != path.end(); ++part) {
        prefix /= *part;
        struct stat st;
        if (::lstat((root / prefix).c_str(), &st) != 0) return std::nullopt;
        if (!S_ISDIR(st.st_mode)) {
            std::string at = prefix.string();
            if (kept(at)) return std::nullopt;
            return at;
        }
        if (std::next(part) == path.end()) return first_unkept_below(root, prefix, kept);
    }
    return std::nullopt;
}

}  // namespace lumvane_core::files
