#pragma once
// The engine's one HTTP client (libcurl): http and https only, no redirects
// followed, a total time limit per request. Error statuses are answers, not
// failures; only transport problems fail.

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "core/cancel.h"
#include "core/error.h"

namespace lumvane::core {

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::chrono::milliseconds timeout{30000};
    // Optional: the transfer stops soon after this is set.
    const CancelToken* cancel = nullptr;
};

struct HttpResponse {
    long status = 0;
    std::string body;
};

class HttpClient {
  public:
    HttpClient();
    // A transport failure is NetworkFailed with curl's own description as
    // its message; a network library that cannot be loaded is its own error.
    Result<HttpResponse> send(const HttpRequest& req) const;
};

// Standard form encoding ("application/x-www-form-urlencoded").
std::string form_encode(const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace lumvane::core
