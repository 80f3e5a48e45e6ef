#pragma once
// libcurl, opened on first use: its dependency tree (TLS, HTTP/2, LDAP, SSH,
// Kerberos…) costs more to load than everything else the engine needs to
// start, and most sessions make no network request at all.

#include <curl/curl.h>

#include <string>

#include "core/error.h"

namespace lumvane::core {

struct CurlLibrary {
    decltype(&curl_easy_init) easy_init;
    decltype(&curl_easy_cleanup) easy_cleanup;
    decltype(&curl_easy_setopt) easy_setopt;
    decltype(&curl_easy_perform) easy_perform;
    decltype(&curl_easy_getinfo) easy_getinfo;
    decltype(&curl_easy_strerror) easy_strerror;
    decltype(&curl_slist_append) slist_append;
    decltype(&curl_slist_free_all) slist_free_all;
    decltype(&curl_url) url;
    decltype(&curl_url_cleanup) url_cleanup;
    decltype(&curl_url_set) url_set;
    decltype(&curl_url_get) url_get;
    decltype(&curl_free) free;
};

// The library, opened and globally initialised once (thread-safe); nullptr
// when it cannot be opened, with the reason in `why` when given.
const CurlLibrary* curl_library(std::string* why = nullptr);

// The library, or the one error that says it is missing or broken: "No se
// pudo cargar la biblioteca de red (libcurl): …".
Result<const CurlLibrary*> usable_curl();

}  // namespace lumvane::core
