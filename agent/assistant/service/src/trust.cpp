#include "assistant/service/trust.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "assistant/account/preferences.h"
#include "assistant/transcripts/paths.h"
#include "base/file.h"
#include "base/json.h"
#include "base/text.h"
#include "base/unique_fd.h"
#include "core/sha256.h"

namespace lumvane::assistant::service::trust {

namespace fs = std::filesystem;
using lumvane::base::json;
using lumvane::core::Error;
using lumvane::core::Sha256;

namespace {

// What the file at `path` is: the hash of its bytes when it is a regular
// file (a link is followed, as the program follows it), a word for anything
// else; nothing when there is nothing there.
std::optional<std::string> describe(const fs::path& path) {
    // Without blocking: a pipe under such a name must not hang the engine.
    lumvane::base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (!fd.valid())
        return ::lstat(path.c_str(), &st) == 0 ? "unreadable" : std::optional<std::string>();
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return "other";
    Sha256 digest;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return "unreadable";
        if (n == 0) break;
        digest.add(std::string_view(buffer, static_cast<size_t>(n)));
    }
    return digest.hex().value_or("unreadable");
}

std::string key_of(const fs::path& repo) {
    return lumvane::base::lossy_utf8_path(lumvane::assistant::transcripts::paths::normalize(repo));
}

json read_store(const fs::path& file) {
    std::optional<std::string> text = lumvane::base::read_whole_file(file);
    json parsed = text ? json::parse(*text, nullptr, false) : json();
    return parsed.is_object() ? parsed : json::object();
}

}  // namespace

lumvane::core::Result<std::optional<std::string>> fingerprint(const fs::path& repo) {
    Sha256 digest;
    bool any = false;
    for (const char* name : kSettingsFiles) {
        const std::optional<std::string> what = describe(repo / name);
        any = any || what.has_value();
        digest.add(std::string(name) + " " + what.value_or("absent") + "\n");
    }
    if (!any) return std::optional<std::string>();
    auto hex = digest.hex();
    if (!hex) return std::move(hex).error();
    return std::optional<std::string>(std::move(*hex));
}

bool TrustStore::trusted(const fs::path& repo) const {
    const auto now = fingerprint(repo);
    // Files that cannot be hashed match no trust.
    if (!now) return false;
    if (!*now) return true;
    std::lock_guard lock(mutex_);
    const json stored = read_store(file_);
    auto it = stored.find(key_of(repo));
    return it != stored.end() && it->is_string() && it->get<std::string>() == **now;
}

lumvane::core::Result<lumvane::core::Unit> TrustStore::trust(const fs::path& repo) {
    const auto now = fingerprint(repo);
    if (!now) return now.error();
    if (!*now) return lumvane::core::Unit{};
    std::lock_guard lock(mutex_);
    json stored = read_store(file_);
    stored[key_of(repo)] = **now;
    std::error_code ec;
    fs::create_directories(file_.parent_path(), ec);
    auto written = lumvane::assistant::account::write_atomically(file_, stored.dump(2) + "\n");
    if (!written) return Error::io(written.error());
    return lumvane::core::Unit{};
}

}  // namespace lumvane::assistant::service::trust
