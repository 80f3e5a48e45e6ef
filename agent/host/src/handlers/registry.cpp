#include "handlers/registry.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <new>
#include <thread>

#include "base/text.h"
#include "core/git/staging.h"

namespace lumvane::host::handlers {

namespace {

int64_t now_seconds() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    int64_t secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    return secs < 0 ? 0 : secs;
}

// Writes the commit graph off the request thread; nobody waits for it.
void warm_up(lumvane::core::Repo repo) {
    try {
        std::thread([repo = std::move(repo)] {
            try {
                lumvane::core::repo::ensure_commit_graph(repo);
            } catch (const std::bad_alloc&) {
                std::fputs("lumvane-agent: sin memoria para preparar el historial\n", stderr);
            }
        }).detach();
    } catch (const std::exception&) {
        // Without a thread (or the memory for one) there is simply no
        // warm-up; the graph is an optimisation.
    }
}

}  // namespace

std::string repository_id(std::string_view root_text) {
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char byte : root_text) {
        hash ^= byte;
        hash *= 1099511628211ull;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return hex;
}

Result<json> register_repo(const AgentPtr& agent, const lumvane::core::Repo& repo) {
    const std::string path = lumvane::base::lossy_utf8_path(repo.root);
    const std::string id = repository_id(path);
    const std::string name = repo.name();
    auto stored = agent->with_store(
        [&](lumvane::core::Store& s) { return s.remember(id, path, name, now_seconds()); });
    if (!stored) return std::move(stored).error();

    if (agent->mark_warmed(repo.root.string())) {
        // The refresh writes the index: it takes the repository's lock like
        // any write, and a busy repository simply goes without it.
        (void)agent->exclusive(id, [&] { return lumvane::core::staging::refresh(repo); });
        warm_up(repo);
    }
    return json{{"id", id}, {"name", name}, {"path", path}};
}

}  // namespace lumvane::host::handlers
