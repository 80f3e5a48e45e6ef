/*
 * Computes SHA-256 digests with libcrypto, which is opened at run time on first use instead of
 * being linked. The loaded function table is shared by the whole process, while each Sha256 has
 * its own digest context. Failures on the way are remembered and surface only in hex(), so callers
 * may add() without checking. hex() finishes the context, so it belongs after the last add().
 */
#include "core/sha256.h"

#include <dlfcn.h>
#include <openssl/evp.h>

#include <optional>

namespace lumvane::core {

namespace {

struct Crypto {
    decltype(&EVP_MD_CTX_new) ctx_new;
    decltype(&EVP_MD_CTX_free) ctx_free;
    decltype(&EVP_sha256) sha256;
    decltype(&EVP_DigestInit_ex) init;
    decltype(&EVP_DigestUpdate) update;
    decltype(&EVP_DigestFinal_ex) finish;
};

// Either library is set, or why holds the loader's reason for its absence.
struct Loaded {
    std::optional<Crypto> library;
    std::string why;
};

template <class F>
bool find_symbol(void* handle, const char* name, F& slot) {
    slot = reinterpret_cast<F>(::dlsym(handle, name));
    return slot != nullptr;
}

// The reason of the last failure to open or find, as the loader words it.
std::string loader_error() {
    const char* error = ::dlerror();
    return error ? error : "libcrypto.so.3";
}

Loaded load() {
    Loaded loaded;
    // Kept open for the rest of the process.
    void* handle = ::dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        loaded.why = loader_error();
        return loaded;
    }
    Crypto c{};
    // The chain stops at the first symbol not found, so loader_error() below describes that very
    // lookup. The table is stored only when complete, so no caller meets a null entry.
    if (find_symbol(handle, "EVP_MD_CTX_new", c.ctx_new) &&
        find_symbol(handle, "EVP_MD_CTX_free", c.ctx_free) &&
        find_symbol(handle, "EVP_sha256", c.sha256) &&
        find_symbol(handle, "EVP_DigestInit_ex", c.init) &&
        find_symbol(handle, "EVP_DigestUpdate", c.update) &&
        find_symbol(handle, "EVP_DigestFinal_ex", c.finish)) {
        loaded.library = c;
    } else {
        loaded.why = loader_error();
    }
    return loaded;
}

const Loaded& crypto() {
    // A function-local static: loaded once, thread-safe.
    static const Loaded loaded = load();
    return loaded;
}

}  // namespace

// ctx is only ever set after lib, so the destructor can rely on lib whenever ctx is not null.
struct Sha256::State {
    const Crypto* lib = nullptr;
    EVP_MD_CTX* ctx = nullptr;
    bool ok = false;
    ~State() {
        if (ctx) lib->ctx_free(ctx);
    }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    const Loaded& loaded = crypto();
    // Without the library ok stays false and lib stays null; the checks on ok in add() and hex()
    // are what keep lib from being used.
    if (!loaded.library) return;
    state_->lib = &*loaded.library;
    state_->ctx = state_->lib->ctx_new();
    state_->ok = state_->ctx && state_->lib->init(state_->ctx, state_->lib->sha256(), nullptr) == 1;
}

Sha256::~Sha256() = default;

void Sha256::add(std::string_view bytes) {
    // Once ok is false it stays false: the short circuit skips update(), and a digest with a lost
    // chunk is never returned.
    state_->ok = state_->ok && state_->lib->update(state_->ctx, bytes.data(), bytes.size()) == 1;
}

Result<std::string> Sha256::hex() {
    const Loaded& loaded = crypto();
    if (!loaded.library) {
        return Error::make(ErrorCode::Internal,
                           "No se pudo cargar la biblioteca de cifrado (libcrypto): " + loaded.why);
    }
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!state_->ok || state_->lib->finish(state_->ctx, out, &size) != 1) {
        return Error::make(ErrorCode::Internal, "No se pudo calcular el resumen SHA-256.");
    }
    static const char* const kHex = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < size; ++i) {
        // Each byte gives two digits, the high half first: 0xAB becomes "ab". The 32 bytes of a
        // SHA-256 digest make 64 characters.
        text.push_back(kHex[out[i] >> 4]);
        text.push_back(kHex[out[i] & 15]);
    }
    return text;
}

}  // namespace lumvane::core
