#include "curl_library.h"

#include <dlfcn.h>

#include <optional>

namespace lumvane::core {

namespace {

struct Loaded {
    std::optional<CurlLibrary> library;
    std::string why;
};

// The reason of the last failure to open or find, as the loader words it.
std::string loader_error(const char* fallback) {
    const char* error = ::dlerror();
    return error ? error : fallback;
}

template <class F>
bool find(void* handle, const char* name, F& slot) {
    slot = reinterpret_cast<F>(::dlsym(handle, name));
    return slot != nullptr;
}

Loaded load() {
    Loaded loaded;
    // Kept open for the rest of the process.
    void* handle = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        loaded.why = loader_error("libcurl.so.4");
        return loaded;
    }
    CurlLibrary c{};
    decltype(&curl_global_init) global_init = nullptr;
    bool all = find(handle, "curl_global_init", global_init) &&
               find(handle, "curl_easy_init", c.easy_init) &&
               find(handle, "curl_easy_cleanup", c.easy_cleanup) &&
               find(handle, "curl_easy_setopt", c.easy_setopt) &&
               find(handle, "curl_easy_perform", c.easy_perform) &&
               find(handle, "curl_easy_getinfo", c.easy_getinfo) &&
               find(handle, "curl_easy_strerror", c.easy_strerror) &&
               find(handle, "curl_slist_append", c.slist_append) &&
               find(handle, "curl_slist_free_all", c.slist_free_all) &&
               find(handle, "curl_url", c.url) && find(handle, "curl_url_cleanup", c.url_cleanup) &&
               find(handle, "curl_url_set", c.url_set) && find(handle, "curl_url_get", c.url_get) &&
               find(handle, "curl_free", c.free);
    if (!all) {
        loaded.why = loader_error("libcurl.so.4");
        return loaded;
    }
    // Also reads the TLS library's configuration: done here, at the first
    // network use, never at start-up.
    if (global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        loaded.why = "curl_global_init";
        return loaded;
    }
    loaded.library = c;
    return loaded;
}

}  // namespace

const CurlLibrary* curl_library(std::string* why) {
    // A function-local static: initialised once, thread-safe.
    static const Loaded loaded = load();
    if (!loaded.library && why) *why = loaded.why;
    return loaded.library ? &*loaded.library : nullptr;
}

Result<const CurlLibrary*> usable_curl() {
    std::string why;
    if (const CurlLibrary* lib = curl_library(&why)) return lib;
    return Error::make(ErrorCode::Internal,
                       "No se pudo cargar la biblioteca de red (libcurl): " + why);
}

}  // namespace lumvane::core
