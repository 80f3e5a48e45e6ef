/*
 * Reads files by position and parses JSON objects out of text. Opening yields a descriptor with
 * the size seen at that moment, and reading a whole file is one exact read of that size from
 * offset 0.
 */
#include "archivo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace cc_store::archivo {

lumvane::base::Expected<Abierto, std::error_code> abrir(const std::filesystem::path& path) {
    lumvane::base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return std::error_code(errno, std::generic_category());
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::error_code(errno, std::generic_category());
    return Abierto{std::move(fd), static_cast<uint64_t>(st.st_size)};
}

// Succeeds only with all len bytes. Asking for 100 where 60 remain reads 60, then gets 0 and
// returns io_error. pread leaves the descriptor's own position alone.
std::error_code leer_en(int fd, uint64_t offset, size_t len, std::string& out) {
    out.resize(len);
    size_t done = 0;
    while (done < len) {
        ssize_t n = ::pread(fd, out.data() + done, len - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::error_code(errno, std::generic_category());
        }
        if (n == 0) return std::make_error_code(std::errc::io_error);
        done += static_cast<size_t>(n);
    }
    return {};
}

// An empty file gives an empty string, not nullopt, which means failure.
std::optional<std::string> leer_todo(const std::filesystem::path& path) {
    auto file = abrir(path);
    if (!file) return std::nullopt;
    std::string out;
    if (leer_en(file->fd.get(), 0, file->size, out)) return std::nullopt;
    return out;
}

// With exceptions off, malformed text parses to a discarded value, which is no object, so it gives
// nullopt just as an array or number does.
std::optional<lumvane::base::json> objeto(std::string_view line) {
    auto value = lumvane::base::json::parse(line.begin(), line.end(), nullptr, false);
    if (!value.is_object()) return std::nullopt;
    return value;
}

}  // namespace cc_store::archivo
