/*
 * Lists the names stored in a zip or tar archive without extracting anything. The first bytes
 * choose the path: "PK" leads to the zip's central directory, read by offset, and anything else is
 * read from front to back through zlib as a tar. Limits on entries and bytes bound the work, and a
 * truncated archive or one past a limit gives nothing, not a partial list.
 */
#include "archive_entries.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <utility>

#include "base/unique_fd.h"

namespace lumvane::assistant::chat::archive_entries {

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxEntries = 20000;
// Counts bytes after decompression, so a small gzip that expands enormously is stopped too.
constexpr uint64_t kMaxTarBytes = 128ull << 20;
// A long name or a pax header larger than this is no name.
constexpr uint64_t kMaxName = 64 << 10;
constexpr uint64_t kMaxZipDirectory = 64ull << 20;

// pread may return less than asked, hence the loop; end of file before size bytes is a failure. It
// leaves the descriptor's offset alone, so gzdopen later starts at byte 0.
bool read_at(int fd, uint64_t offset, void* into, size_t size) {
    auto* p = static_cast<char*>(into);
    while (size > 0) {
        const ssize_t n = ::pread(fd, p, size, static_cast<off_t>(offset));
        if (n <= 0) return false;
        p += n;
        offset += static_cast<uint64_t>(n);
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Reads a little-endian number of at most 4 bytes: 50 4B 05 06 gives 0x06054b50.
uint32_t little(const unsigned char* p, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// A zip's names, from its central directory.
std::optional<std::vector<std::string>> zip_entries(int fd, uint64_t size) {
    // The end record has 22 fixed bytes and then a comment of up to 65535, so it must start within
    // this tail.
    const uint64_t tail = std::min<uint64_t>(size, 65535 + 22);
    std::string end(tail, '\0');
    if (tail < 22 || !read_at(fd, size - tail, end.data(), tail)) return std::nullopt;
    const auto* e = reinterpret_cast<const unsigned char*>(end.data());
    // One past the last place where a whole record fits, because the loop decrements before it
    // looks. With a tail of 22 bytes only position 0 is tried.
    size_t at = tail - 22 + 1;
    bool found = false;
    while (at-- > 0)
        if (little(e + at, 4) == 0x06054b50) {
            found = true;
            break;
        }
    if (!found) return std::nullopt;
    const uint32_t count = little(e + at + 10, 2);
    const uint32_t directory_size = little(e + at + 12, 4);
    const uint32_t offset = little(e + at + 16, 4);
    // Zip64 keeps the true values elsewhere.
    if (count == 0xFFFF || directory_size == 0xFFFFFFFF || offset == 0xFFFFFFFF ||
        count > kMaxEntries || directory_size > kMaxZipDirectory ||
        uint64_t{offset} + directory_size > size)
        return std::nullopt;
    std::string directory(directory_size, '\0');
    if (!read_at(fd, offset, directory.data(), directory_size)) return std::nullopt;
    const auto* d = reinterpret_cast<const unsigned char*>(directory.data());
    std::vector<std::string> names;
    size_t p = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (p + 46 > directory_size || little(d + p, 4) != 0x02014b50) return std::nullopt;
        const size_t name = little(d + p + 28, 2);
        const size_t extra = little(d + p + 30, 2);
        const size_t comment = little(d + p + 32, 2);
        if (p + 46 + name > directory_size) return std::nullopt;
        names.emplace_back(directory.data() + p + 46, name);
        // The extra field and comment are not read, only stepped over; if they run past the
        // directory, the bounds test of the next round fails.
        p += 46 + name + extra + comment;
    }
    return names;
}

// The gzip or plain stream a tar is read from.
struct GzCloser {
    // gzclose also closes the descriptor that was given to gzdopen.
    void operator()(gzFile f) const { ::gzclose(f); }
};
using Gz = std::unique_ptr<std::remove_pointer_t<gzFile>, GzCloser>;

class TarStream {
  public:
    explicit TarStream(Gz file) : file_(std::move(file)) {}

    // Fills the whole request or fails; the end of the stream counts as failure. The limit is
    // tested before any byte is read.
    bool read(void* into, uint64_t size) {
        if (read_ + size > kMaxTarBytes) return false;
        auto* p = static_cast<char*>(into);
        while (size > 0) {
            const unsigned chunk = static_cast<unsigned>(std::min<uint64_t>(size, 1 << 20));
            const int n = ::gzread(file_.get(), p, chunk);
            if (n <= 0) return false;
            p += n;
            size -= static_cast<uint64_t>(n);
            read_ += static_cast<uint64_t>(n);
        }
        return true;
    }
    // Goes through read(), so skipped file contents count towards kMaxTarBytes as well.
    bool skip(uint64_t size) {
        std::array<char, 65536> sink{};
        while (size > 0) {
            const uint64_t chunk = std::min<uint64_t>(size, sink.size());
            if (!read(sink.data(), chunk)) return false;
            size -= chunk;
        }
        return true;
    }

  private:
    Gz file_;
    uint64_t read_ = 0;
};

// A tar field that fills its whole width has no closing NUL, so the length must be bounded.
std::string field(const char* p, size_t size) {
    return std::string(p, strnlen(p, size));
}

std::optional<uint64_t> number(const unsigned char* p, size_t size) {
    uint64_t v = 0;
    if (p[0] & 0x80) {
        // Base-256, for sizes past the octal field.
        for (size_t i = 1; i < size; ++i) {
            // Stops before the shift would push set bits out of the top.
            if (v >> 56) return std::nullopt;
            v = (v << 8) | p[i];
        }
        return v;
    }
    size_t i = 0;
    while (i < size && p[i] == ' ') ++i;
    // Ends at the first byte that is no octal digit, such as the closing NUL or space: "0000644"
    // gives 420, and an empty field 0.
    for (; i < size && p[i] >= '0' && p[i] <= '7'; ++i) v = v * 8 + (p[i] - '0');
    return v;
}

bool checksum_holds(const unsigned char* h) {
    const std::optional<uint64_t> stored = number(h + 148, 8);
    uint64_t sum = 0;
    // The checksum field itself is summed as eight spaces, as it was when the sum was made.
    for (size_t i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? ' ' : h[i];
    return stored && *stored == sum;
}

// The "path" record of a pax header.
std::optional<std::string> pax_path(const std::string& records) {
    size_t at = 0;
    std::optional<std::string> path;
    while (at < records.size()) {
        const size_t space = records.find(' ', at);
        if (space == std::string::npos) break;
        size_t length = 0;
        for (size_t i = at; i < space; ++i) {
            if (records[i] < '0' || records[i] > '9') return path;
            length = length * 10 + static_cast<size_t>(records[i] - '0');
        }
        if (length == 0 || at + length > records.size()) break;
        const std::string record = records.substr(space + 1, at + length - space - 2);
        if (record.starts_with("path=")) path = record.substr(5);
        at += length;
    }
    return path;
}

std::optional<std::vector<std::string>> tar_entries(TarStream& in) {
    std::vector<std::string> names;
    // A name from an 'L' or 'x' header, held until the entry it belongs to arrives.
    std::optional<std::string> next_name;
    std::array<unsigned char, 512> h{};
    for (;;) {
        if (!in.read(h.data(), h.size())) return std::nullopt;
        if (std::all_of(h.begin(), h.end(), [](unsigned char c) { return c == 0; })) return names;
        // Any file that is not a zip gets this far, so this test is also what turns away files
        // that are no tar.
        if (!checksum_holds(h.data())) return std::nullopt;
        const std::optional<uint64_t> size = number(h.data() + 124, 12);
        if (!size) return std::nullopt;
        // Contents fill whole 512-byte blocks: 700 bytes take 1024, and 0 take none.
        const uint64_t padded = (*size + 511) / 512 * 512;
        const char type = static_cast<char>(h[156]);
        const char* header = reinterpret_cast<const char*>(h.data());
        if (type == 'L' || type == 'x') {
            if (*size > kMaxName) return std::nullopt;
            std::string data(padded, '\0');
            if (!in.read(data.data(), padded)) return std::nullopt;
            data.resize(*size);
            if (type == 'L')
                next_name = field(data.data(), data.size());
            else if (auto path = pax_path(data))
                next_name = std::move(path);
            continue;
        }
        // These headers do not name the next entry, so their data is skipped and a waiting
        // next_name is kept.
        if (type == 'K' || type == 'g') {
            if (!in.skip(padded)) return std::nullopt;
            continue;
        }
        std::string name = field(header, 100);
        const std::string prefix = field(header + 345, 155);
        // The POSIX header's prefix; GNU's keeps times there.
        if (std::memcmp(header + 257, "ustar\0", 6) == 0 && !prefix.empty())
            name = prefix + "/" + name;
        names.push_back(next_name ? std::move(*next_name) : std::move(name));
        // Without the reset, one long name would be given to the following entries too.
        next_name.reset();
        if (names.size() > kMaxEntries) return std::nullopt;
        // Only regular files, and the older kinds, carry data.
        const bool data = type == '0' || type == '\0' || type == '7';
        // Other kinds may state a size with no data behind it; skipping then would swallow the
        // next headers.
        if (data && !in.skip(padded)) return std::nullopt;
    }
}

}  // namespace

std::optional<std::vector<std::string>> entries(const fs::path& archive) {
    // Never waiting on a FIFO or a device: a regular file or nothing.
    lumvane::base::UniqueFd fd(::open(archive.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    unsigned char magic[4] = {};
    if (size >= 4 && !read_at(fd.get(), 0, magic, 4)) return std::nullopt;
    if (size >= 4 && magic[0] == 'P' && magic[1] == 'K') return zip_entries(fd.get(), size);
    // gzread reads a gzip stream and a plain one alike.
    Gz file(::gzdopen(fd.get(), "rb"));
    if (!file) return std::nullopt;
    // The gzFile owns the descriptor from here on. Until gzdopen succeeds, fd must keep it so that
    // the early return closes it.
    fd.release();
    TarStream in(std::move(file));
    return tar_entries(in);
}

}  // namespace lumvane::assistant::chat::archive_entries
