#include "assistant/service/trust.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "assistant/account/preferences.h"
#include "assistant/transcripts/paths.h"
#include "base/file.h"
#include "base/json.h"
#include "base/text.h"
#include "base/unique_fd.h"

namespace lumvane::assistant::service::trust {

namespace fs = std::filesystem;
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

std::optional<std::string> fingerprint(const fs::path& repo) {
    Sha256 digest;
    bool any = false;
    for (const char* name : kSettingsFiles) {
        const std::optional<std::string> what = describe(repo / name);
        any = any || what.has_value();
        digest.add(std::string(name) + " " + what.value_or("absent") + "\n");
    }
    if (!any) return std::nullopt;
    // A failed hash is a fingerprint no trust matches.
    return digest.hex().value_or("");
}

bool TrustStore::trusted(const fs::path& repo) const {
    const std::optional<std::string> now = fingerprint(repo);
    if (!now) return true;
    std::lock_guard lock(mutex_);
    const json stored = read_store(file_);
    auto it = stored.find(key_of(repo));
    return !now->empty() && it != stored.end() && it->is_string() && it->get<std::string>() == *now;
}

lumvane::core::Result<lumvane::core::Unit> TrustStore::trust(const fs::path& repo) {
    const std::optional<std::string> now = fingerprint(repo);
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
