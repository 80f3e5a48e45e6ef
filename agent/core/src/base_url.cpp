/*
 * Splits a URL into scheme and host with libcurl's parser and decides from them whether it uses
 * https or stays on this machine. No name is looked up: a host is loopback by its text alone. An
 * error means libcurl could not be used, while an empty optional means the text is no usable URL,
 * which is_secure_or_loopback() answers with false.
 */
#include "core/base_url.h"

#include <arpa/inet.h>

#include <memory>

#include "base/text.h"
#include "curl_library.h"

namespace lumvane::core {

Result<std::optional<ParsedUrl>> parse_url(std::string_view url) {
    auto usable = usable_curl();
    if (!usable) return std::move(usable).error();
    const CurlLibrary* lib = *usable;
    // The deleter is a pointer found at run time, so it is passed along; it frees the handle on
    // every return below.
    std::unique_ptr<CURLU, decltype(lib->url_cleanup)> u(lib->url(), lib->url_cleanup);
    if (!u) return std::optional<ParsedUrl>();
    std::string text(url);
    // Without flags, text that lacks a scheme is refused and none is guessed.
    if (lib->url_set(u.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
        return std::optional<ParsedUrl>();
    }
    auto part = [&](CURLUPart which) -> std::optional<std::string> {
        char* value = nullptr;
        if (lib->url_get(u.get(), which, &value, 0) != CURLUE_OK || !value) return std::nullopt;
        std::string s(value);
        // The string was allocated by libcurl and has to go back through its own free, after the
        // copy.
        lib->free(value);
        return s;
    };
    auto scheme = part(CURLUPART_SCHEME);
    auto host = part(CURLUPART_HOST);
    if (!scheme || !host || host->empty()) return std::optional<ParsedUrl>();
    std::string h = lumvane::base::to_lower(*host);
    // An IPv6 host comes in brackets, which inet_pton refuses: "[::1]" becomes "::1".
    if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    return std::optional<ParsedUrl>(ParsedUrl{lumvane::base::to_lower(*scheme), h});
}

bool is_loopback_host(std::string_view host) {
    if (host == "localhost") return true;
    std::string h(host);
    in_addr v4{};
    if (inet_pton(AF_INET, h.c_str(), &v4) == 1) {
        return (ntohl(v4.s_addr) >> 24) == 127;
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, h.c_str(), &v6) == 1) {
        return IN6_IS_ADDR_LOOPBACK(&v6);
    }
    return false;
}

Result<bool> is_secure_or_loopback(std::string_view url) {
    auto parsed = parse_url(url);
    if (!parsed) return std::move(parsed).error();
    const std::optional<ParsedUrl>& p = *parsed;
    if (!p) return false;
    if (p->scheme == "https") return true;
    return p->scheme == "http" && is_loopback_host(p->host);
}

std::string strip_trailing_slashes(std::string_view url) {
    while (url.ends_with('/')) url.remove_suffix(1);
    return std::string(url);
}

}  // namespace lumvane::core
