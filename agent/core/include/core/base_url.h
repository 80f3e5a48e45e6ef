#pragma once
// Checks for base addresses that carry secrets: https anywhere, plain http only
// to this machine (the parsed host, never a text prefix).

#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace lumvane::core {

struct ParsedUrl {
    std::string scheme;  // lower case
    std::string host;    // lower case, without brackets
};

// Nothing when the text is no address with a scheme and a host; the error
// when the library that reads addresses (libcurl) cannot be loaded.
Result<std::optional<ParsedUrl>> parse_url(std::string_view url);
// localhost, 127.0.0.0/8 and ::1.
bool is_loopback_host(std::string_view host);
// https with a host, or http whose host is a loopback address.
Result<bool> is_secure_or_loopback(std::string_view url);
// Every trailing "/" removed.
std::string strip_trailing_slashes(std::string_view url);

}  // namespace lumvane::core
