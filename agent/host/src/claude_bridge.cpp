// The host's side of the assistant facade: building it once, and the sink
// that writes its events.
#include <cstdio>
#include <new>
#include <system_error>

#include "agent.h"
#include "assistant/service/claude.h"
#include "assistant/service/config.h"

namespace lumvane::host {

using lumvane::assistant::service::Claude;

Result<std::shared_ptr<Claude>> Agent::claude() {
    std::lock_guard<std::mutex> g(claude_engine_.lock);
    if (claude_engine_.value) return claude_engine_.value;
    auto config = lumvane::assistant::service::Config::detect(claude_path(), data_dir);
    if (!config) return lumvane::assistant::service::claude_not_found();
    // The sink keeps the writer, never the Agent: the facade lives inside it.
    lumvane::assistant::service::Sink events = [out = out](json event) {
        try {
            out->send(
                json{{"jsonrpc", "2.0"}, {"method", "claude.event"}, {"params", std::move(event)}});
        } catch (const std::bad_alloc&) {
            // Left out, so that the chat and the engine go on.
            std::fputs("lumvane-agent: sin memoria para un evento de Claude; se omite\n", stderr);
        }
    };
    auto built = Claude::start(std::move(*config), std::move(events));
    if (!built) return std::move(built).error();
    claude_engine_.value = *built;
    return *built;
}

std::shared_ptr<Claude> Agent::claude_if_built() {
    std::lock_guard<std::mutex> g(claude_engine_.lock);
    return claude_engine_.value;
}

std::shared_ptr<Claude> Agent::take_claude() {
    std::lock_guard<std::mutex> g(claude_engine_.lock);
    return std::exchange(claude_engine_.value, nullptr);
}

}  // namespace lumvane::host
