/*
 * Opens files read-only and reads them by position, either whole or backwards in chunks that are
 * handed out as complete lines. The backward reader keeps a cut line's tail between calls and
 * joins it once an earlier chunk holds its start. Its views point into a buffer that the next call
 * overwrites, so use them before reading again.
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

// Fills `out` with exactly `len` bytes or fails: short reads continue where they stopped, and an
// end of file before `len`, as when the file shrank after its size was taken, is an io_error.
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

std::optional<std::string> leer_todo(const std::filesystem::path& path) {
    auto file = abrir(path);
    if (!file) return std::nullopt;
    std::string out;
    if (leer_en(file->fd.get(), 0, file->size, out)) return std::nullopt;
    return out;
}

std::optional<lumvane::base::json> objeto(std::string_view line) {
    auto value = lumvane::base::json::parse(line.begin(), line.end(), nullptr, false);
    if (!value.is_object()) return std::nullopt;
    return value;
}

// A cheap look at the kind without parsing: {"type":"user",... gives user. Nothing means
// undecided, since the key may come later or the value hold an escape.
std::optional<std::string_view> tipo_inicial(std::string_view line) {
    static constexpr std::string_view kInicio = "{\"type\":\"";
    if (!line.starts_with(kInicio)) return std::nullopt;
    line.remove_prefix(kInicio.size());
    size_t end = line.find_first_of("\"\\");
    if (end == std::string_view::npos || line[end] != '"') return std::nullopt;
    return line.substr(0, end);
}

std::error_code HaciaAtras::leer(std::vector<std::string_view>& lineas) {
    lineas.clear();
    if (offset_ == 0) return {};
    const uint64_t start = offset_ > kTrozo ? offset_ - kTrozo : 0;
    if (auto ec = leer_en(fd_, start, offset_ - start, trozo_)) return ec;
    offset_ = start;

    size_t from = 0;
    if (start > 0) {
        size_t nl = trozo_.find('\n');
        if (nl == std::string::npos) {
            // No line starts in this chunk. Chunks arrive last to first, so inserting at the front
            // keeps the pieces in file order.
            carry_.insert(carry_.begin(), std::move(trozo_));
            trozo_.clear();
            return {};
        }
        from = nl + 1;
    }
    usado_.assign(trozo_, from);
    for (const auto& piece : carry_) usado_ += piece;
    carry_.clear();
    // The bytes before the first newline end a line begun earlier. With "b}\n{c}\n{d", "b}" is
    // carried, and "{c}" and "{d" plus the old carry are handed out.
    if (from > 0) carry_.push_back(trozo_.substr(0, from - 1));

    std::string_view all(usado_);
    size_t pos = 0;
    while (pos < all.size()) {
        size_t nl = all.find('\n', pos);
        size_t end = nl == std::string_view::npos ? all.size() : nl;
        if (end > pos) lineas.push_back(all.substr(pos, end - pos));
        if (nl == std::string_view::npos) break;
        pos = nl + 1;
    }
    return {};
}

}  // namespace cc_store::archivo
