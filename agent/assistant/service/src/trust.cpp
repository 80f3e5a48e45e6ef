#include "assistant/service/trust.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>
#include <vector>

#include "assistant/account/preferences.h"
#include "assistant/chat/git_folders.h"
#include "assistant/transcripts/paths.h"
#include "base/file.h"
#include "base/json.h"
#include "base/text.h"
#include "base/unique_fd.h"

namespace lumvane::assistant::service::trust {

namespace fs = std::filesystem;
namespace git_folders = lumvane::assistant::chat::git_folders;
using lumvane::base::json;
using lumvane::core::Error;

namespace {

// libcrypto, opened at the first hash rather than linked: loading and
// initialising it cost the engine's start-up more than a millisecond, and most
// sessions never hash a file.
struct Crypto {
    decltype(&EVP_MD_CTX_new) ctx_new;
    decltype(&EVP_MD_CTX_free) ctx_free;
    decltype(&EVP_sha256) sha256;
    decltype(&EVP_DigestInit_ex) init;
    decltype(&EVP_DigestUpdate) update;
    decltype(&EVP_DigestFinal_ex) finish;
};

template <class F>
bool find_symbol(void* handle, const char* name, F& slot) {
    slot = reinterpret_cast<F>(::dlsym(handle, name));
    return slot != nullptr;
}

std::optional<Crypto> load_crypto() {
    // Kept open for the rest of the process.
    void* handle = ::dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
    if (!handle) return std::nullopt;
    Crypto c{};
    if (find_symbol(handle, "EVP_MD_CTX_new", c.ctx_new) &&
        find_symbol(handle, "EVP_MD_CTX_free", c.ctx_free) &&
        find_symbol(handle, "EVP_sha256", c.sha256) &&
        find_symbol(handle, "EVP_DigestInit_ex", c.init) &&
        find_symbol(handle, "EVP_DigestUpdate", c.update) &&
        find_symbol(handle, "EVP_DigestFinal_ex", c.finish)) {
        return c;
    }
    return std::nullopt;
}

// Nothing when the library cannot be opened: hashing then fails like any
// other failure of OpenSSL.
const Crypto* crypto() {
    // A function-local static: loaded once, thread-safe.
    static const std::optional<Crypto> loaded = load_crypto();
    return loaded ? &*loaded : nullptr;
}

struct FreeDigest {
    void operator()(EVP_MD_CTX* ctx) const { crypto()->ctx_free(ctx); }
};
using Digest = std::unique_ptr<EVP_MD_CTX, FreeDigest>;

class Sha256 {
  public:
    Sha256() : lib_(crypto()), digest_(lib_ ? lib_->ctx_new() : nullptr) {
        ok_ = digest_ && lib_->init(digest_.get(), lib_->sha256(), nullptr) == 1;
    }
    void add(std::string_view bytes) {
        ok_ = ok_ && lib_->update(digest_.get(), bytes.data(), bytes.size()) == 1;
    }
    // The digest in hex; nothing when OpenSSL failed.
    std::optional<std::string> hex() {
        unsigned char out[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        if (!ok_ || lib_->finish(digest_.get(), out, &size) != 1) return std::nullopt;
        static const char* const kHex = "0123456789abcdef";
        std::string text;
        for (unsigned int i = 0; i < size; ++i) {
            text.push_back(kHex[out[i] >> 4]);
            text.push_back(kHex[out[i] & 15]);
        }
        return text;
    }

  private:
    const Crypto* lib_;
    Digest digest_;
    bool ok_ = false;
};

// What a trust covers, with the limits past which it is refused.
class Coverage {
  public:
    // Adds what is at `path` under `name`: the hash of its bytes when it is
    // a regular file (a link is followed, as the program follows it), a word
    // for anything else. Never waits on a pipe nor reads a device.
    void add(const std::string& name, const fs::path& path) {
        if (++files_ <= kMaxTrustedFiles) entries_.emplace_back(name, describe(path));
    }
    // Adds a word for what `name` is: a folder that could not be listed to
    // its end.
    void add_word(const std::string& name, const char* word) {
        if (++files_ <= kMaxTrustedFiles) entries_.emplace_back(name, word);
    }
    // Counts a folder: it runs nothing itself, but a loop of links is only
    // stopped by the count.
    void count_folder() { ++files_; }
    bool too_large() const { return files_ > kMaxTrustedFiles || bytes_ > kMaxTrustedBytes; }
    bool empty() const { return entries_.empty(); }
    // One hash of every name and description, in the order of the names.
    std::string digest() {
        std::sort(entries_.begin(), entries_.end());
        Sha256 digest;
        for (const auto& [name, what] : entries_)
            digest.add(std::to_string(name.size()) + ":" + name + " " + what + "\n");
        // A failed hash is a fingerprint no trust matches.
        return digest.hex().value_or("");
    }

  private:
    std::string describe(const fs::path& path) {
        auto file = lumvane::base::open_regular(path);
        if (!file) return file.error() == std::errc::invalid_argument ? "other" : "unreadable";
        const int fd = file->fd.get();
        bytes_ += file->size;
        if (bytes_ > kMaxTrustedBytes) return "too large";
        // The size said is counted first; what a file gives beyond it (a
        // file still growing) is counted as it is read.
        uint64_t read_ = 0;
        uint64_t counted = file->size;
        Sha256 digest;
        char buffer[65536];
        for (;;) {
            if (bytes_ > kMaxTrustedBytes) return "too large";
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return "unreadable";
            if (n == 0) break;
            read_ += static_cast<uint64_t>(n);
            if (read_ > counted) {
                bytes_ += read_ - counted;
                counted = read_;
            }
            digest.add(std::string_view(buffer, static_cast<size_t>(n)));
        }
        return digest.hex().value_or("unreadable");
    }

    std::vector<std::pair<std::string, std::string>> entries_;
    size_t files_ = 0;
    uint64_t bytes_ = 0;
};

// A checkout the program made for a chat of its own (`claude --worktree`)
// at .claude/worktrees/<name>: a linked worktree of this same repository,
// whose files are the repository's and change as the assistant works in it.
// A submodule or any other checkout there is read as the rest.
bool own_worktree(const fs::path& folder, const fs::path& common_dir) {
    if (common_dir.empty()) return false;
    const std::vector<fs::path> folders = git_folders::of(folder);
    return folders.size() == 2 && folders[1] == common_dir;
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
    Coverage coverage;
    std::error_code ec;
    for (const char* name : kRootFiles)
        if (fs::exists(fs::symlink_status(repo / name, ec))) coverage.add(name, repo / name);
    // Everything under the folder, through linked folders too, as the
    // program reads it; a loop of links only runs into the limits.
    const fs::path folder = repo / kAssistantFolder;
    const fs::file_status status = fs::symlink_status(folder, ec);
    const std::vector<fs::path> repo_folders = git_folders::of(repo);
    const fs::path common_dir = repo_folders.empty() ? fs::path() : repo_folders.back();
    if (fs::is_directory(fs::status(folder, ec))) {
        using Options = fs::directory_options;
        fs::recursive_directory_iterator it(
            folder, Options::follow_directory_symlink | Options::skip_permission_denied, ec);
        for (; !ec && it != fs::recursive_directory_iterator() && !coverage.too_large();
             it.increment(ec)) {
            const std::string name =
                (fs::path(kAssistantFolder) / it->path().lexically_relative(folder)).native();
            std::error_code kind_ec;
            if (!it->is_directory(kind_ec)) {
                coverage.add(name, it->path());
                continue;
            }
            coverage.count_folder();
            if (it.depth() == 1 && it->path().parent_path().filename() == "worktrees" &&
                own_worktree(it->path(), common_dir))
                it.disable_recursion_pending();
        }
        if (ec) coverage.add_word(kAssistantFolder, "unlisted");
    } else if (fs::exists(status)) {
        coverage.add(kAssistantFolder, folder);
    }
    if (coverage.too_large())
        return Error::make(lumvane::core::ErrorCode::InvalidParams, kTooLargeMessage);
    if (coverage.empty()) return std::optional<std::string>();
    return std::optional<std::string>(coverage.digest());
}

bool TrustStore::trusted(const fs::path& repo) const {
    const auto measured = fingerprint(repo);
    if (!measured) return false;
    const std::optional<std::string>& now = *measured;
    if (!now) return true;
    std::lock_guard lock(mutex_);
    const json stored = read_store(file_);
    auto it = stored.find(key_of(repo));
    return !now->empty() && it != stored.end() && it->is_string() && it->get<std::string>() == *now;
}

lumvane::core::Result<lumvane::core::Unit> TrustStore::trust(const fs::path& repo) {
    auto measured = fingerprint(repo);
    if (!measured) return std::move(measured).error();
    const std::optional<std::string>& now = *measured;
    if (!now) return lumvane::core::Unit{};
    std::lock_guard lock(mutex_);
    json stored = read_store(file_);
    stored[key_of(repo)] = *now;
    std::error_code ec;
    fs::create_directories(file_.parent_path(), ec);
    // Private, like the engine's store: it lists the user's repositories.
    auto written =
        lumvane::assistant::account::write_atomically(file_, stored.dump(2) + "\n", 0600);
    if (!written) return Error::io(written.error());
    return lumvane::core::Unit{};
}

}  // namespace lumvane::assistant::service::trust
