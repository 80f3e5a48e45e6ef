#include "base/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace lumvane::base {

namespace {

std::error_code last_error() {
    return {errno, std::generic_category()};
}

}  // namespace

Expected<RegularFile, std::error_code> open_regular(const std::filesystem::path& path,
                                                    Links links) {
    // Looked at before opening: opening a device can itself do something.
    struct stat st {};
    const int looked =
        links == Links::Follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    if (looked != 0) return unexpected(last_error());
    if (!S_ISREG(st.st_mode)) return unexpected(std::make_error_code(std::errc::invalid_argument));

    // Without blocking, in case the name was replaced by a pipe meanwhile; the
    // descriptor's own type then decides.
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    if (links == Links::Refuse) flags |= O_NOFOLLOW;
    UniqueFd fd(::open(path.c_str(), flags));
    if (!fd.valid()) return unexpected(last_error());
    if (::fstat(fd.get(), &st) != 0) return unexpected(last_error());
    if (!S_ISREG(st.st_mode)) return unexpected(std::make_error_code(std::errc::invalid_argument));
    return RegularFile{std::move(fd), static_cast<uint64_t>(st.st_size)};
}

std::optional<std::string> read_whole_file(const std::filesystem::path& path, ReadLimits limits) {
    auto file = open_regular(path, limits.links);
    if (!file || file->size > limits.max_bytes) return std::nullopt;
    std::string out;
    out.reserve(static_cast<size_t>(file->size));
    char buf[16384];
    for (;;) {
        ssize_t n = ::read(file->fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        // A file that grows while it is read is bounded all the same.
        if (out.size() + static_cast<size_t>(n) > limits.max_bytes) return std::nullopt;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

}  // namespace lumvane::base
