/*
 * Keeps content in an anonymous memory file: create fills it, path lets another process open it by
 * name, and read takes back what it holds.
 */
#include "memory_file.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>

namespace lumvane::core {

namespace {

Error errno_error() {
    return Error::io(std::error_code(errno, std::generic_category()));
}

}  // namespace

Result<MemoryFile> MemoryFile::create(const char* name, std::string_view content) {
    lumvane::base::UniqueFd fd(::memfd_create(name, MFD_CLOEXEC));
    if (!fd.valid()) return errno_error();
    while (!content.empty()) {
        ssize_t n = ::write(fd.get(), content.data(), content.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno_error();
        // A write may take only part of the content, so the loop goes on with the rest.
        content.remove_prefix(static_cast<size_t>(n));
    }
    return MemoryFile(std::move(fd));
}

std::string MemoryFile::path() const {
    // The engine's own id, since /proc/self would mean whichever process opens the path.
    return "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(fd_.get());
}

std::string MemoryFile::read(size_t cap) const {
    std::string out;
    char buffer[65536];
    off_t at = 0;
    while (out.size() < cap) {
        // Reads by explicit offset, because create leaves the descriptor's own position after the
        // content.
        ssize_t n = ::pread(fd_.get(), buffer, std::min(sizeof buffer, cap - out.size()), at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buffer, static_cast<size_t>(n));
        at += n;
    }
    return out;
}

}  // namespace lumvane::core
