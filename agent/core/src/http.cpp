/*
 * Performs one blocking HTTP request through a libcurl reached by a table of function pointers,
 * and encodes form bodies. send() sets up a fresh handle for each call, lets collect() gather the
 * body while progress() watches the cancel flag, and reads the status once the transfer is over.
 * An HTTP error status is still a successful result here; only a failure to get a usable curl or
 * to complete the transfer becomes an error.
 */
#include "core/http.h"

#include <memory>

#include "curl_library.h"

namespace lumvane::core {

namespace {

// Called once per received chunk, so it must append. Returning anything but the full byte count
// would make curl abort the transfer.
size_t collect(char* data, size_t size, size_t n, void* user) {
    static_cast<std::string*>(user)->append(data, size * n);
    return size * n;
}

// A non-zero return makes curl abort, so a cancelled request leaves send() as NetworkFailed, not
// as Cancelled.
int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* cancel = static_cast<const CancelToken*>(user);
    return (cancel && cancel->is_cancelled()) ? 1 : 0;
}

}  // namespace

HttpClient::HttpClient() = default;

Result<HttpResponse> HttpClient::send(const HttpRequest& req) const {
    auto usable = usable_curl();
    if (!usable) return std::move(usable).error();
    const CurlLibrary* lib = *usable;
    auto transport = [](std::string_view why) {
        return Error::make(ErrorCode::NetworkFailed, why);
    };
    // The guard frees the handle on every return path, using the cleanup function of the same
    // library that made it.
    std::unique_ptr<CURL, decltype(lib->easy_cleanup)> curl(lib->easy_init(), lib->easy_cleanup);
    if (!curl) return transport("curl_easy_init");
    CURL* c = curl.get();
    HttpResponse response;
    curl_slist* headers = nullptr;
    for (const auto& [k, v] : req.headers)
        headers = lib->slist_append(headers, (k + ": " + v).c_str());
    // A body-less POST still needs an explicit empty body; keep Expect off.
    headers = lib->slist_append(headers, "Expect:");
    std::unique_ptr<curl_slist, decltype(lib->slist_free_all)> header_guard(headers,
                                                                            lib->slist_free_all);

    lib->easy_setopt(c, CURLOPT_URL, req.url.c_str());
    lib->easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    lib->easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // Redirects are not followed: a 3xx answer goes back to the caller as it is, and the request's
    // headers are not sent on to another address.
    lib->easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    lib->easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(req.timeout.count()));
    lib->easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    lib->easy_setopt(c, CURLOPT_WRITEFUNCTION, &collect);
    lib->easy_setopt(c, CURLOPT_WRITEDATA, &response.body);
    if (req.cancel) {
        lib->easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        lib->easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &progress);
        lib->easy_setopt(c, CURLOPT_XFERINFODATA, req.cancel);
    }
    if (req.method == "POST") {
        lib->easy_setopt(c, CURLOPT_POST, 1L);
        // curl keeps this pointer without copying the bytes, so req.body must stay unchanged until
        // easy_perform() returns. The explicit size lets a body contain zero bytes.
        lib->easy_setopt(c, CURLOPT_POSTFIELDS, req.body.c_str());
        lib->easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
    } else if (req.method != "GET") {
        lib->easy_setopt(c, CURLOPT_CUSTOMREQUEST, req.method.c_str());
        if (!req.body.empty()) {
            lib->easy_setopt(c, CURLOPT_POSTFIELDS, req.body.c_str());
            lib->easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(req.body.size()));
        }
    }
    CURLcode rc = lib->easy_perform(c);
    if (rc != CURLE_OK) return transport(lib->easy_strerror(rc));
    lib->easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
    return response;
}

// Builds an application/x-www-form-urlencoded body, keeping the order of the pairs. The value "a
// b&c" becomes "a+b%26c": a space turns into a plus, and & is byte 0x26, written as its high and
// then its low hex digit.
std::string form_encode(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string out;
    auto enc = [](const std::string& s) {
        std::string r;
        static const char* hex = "0123456789ABCDEF";
        for (unsigned char ch : s) {
            if (std::isalnum(ch) || ch == '-' || ch == '.' || ch == '_' || ch == '*') {
                r.push_back(static_cast<char>(ch));
            } else if (ch == ' ') {
                r.push_back('+');
            } else {
                r.push_back('%');
                r.push_back(hex[ch >> 4]);
                r.push_back(hex[ch & 15]);
            }
        }
        return r;
    };
    for (const auto& [k, v] : pairs) {
        // Even a pair with empty key and value leaves "=" in out, so this test is true for the
        // first pair alone.
        if (!out.empty()) out.push_back('&');
        out += enc(k) + "=" + enc(v);
    }
    return out;
}

}  // namespace lumvane::core
