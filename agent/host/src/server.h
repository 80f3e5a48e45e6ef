#pragma once
// The JSON-RPC server: request envelopes and answers, the method table's
// rows run on one thread per request, and the shut-down that ends them.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "agent.h"
#include "base/thread.h"
#include "handlers/reply.h"
#include "transport.h"

namespace lumvane::host {

// The request's id as the text the rest of the engine uses.
std::string operation_id(const std::optional<json>& id);

// Error answers, each one line, written as they are encoded: never built as
// a document, they leave nothing behind that allocates when destroyed.
void send_error(const AgentPtr& agent, const json& id, const Error& e);
void send_unknown_method(const AgentPtr& agent, const json& id, std::string_view method);
void send_invalid_request(const AgentPtr& agent, const json& id);
void send_parse_error(const AgentPtr& agent);
// {"id":…,"jsonrpc":"2.0","result":…} as one line; a record's answer is
// written while the line goes out, in pieces.
void send_success(const AgentPtr& agent, const json& id, const handlers::Reply& result);

struct ServeOptions {
    // Each request thread's stack: small, so that starting one stays cheap.
    size_t request_stack = lumvane::base::Thread::kDefaultStack;
    // How long requests still running at the end may finish on their own.
    std::chrono::milliseconds shutdown_grace{2000};
    // The processors the engine may run on (by default, those it is allowed
    // on): a heavier request read while no other input waits runs at a
    // lower priority only once those under way would leave none free for
    // reading the next line (those of a burst always do).
    std::optional<size_t> processors{};
};

// Reads and serves requests until end of input or "agent.shutdown", one
// thread per request (quick rows share the quick lane's), with no bound on how
// many run; the threads are started beside the read loop, so reading never
// waits for them. Then it gives
// running requests a short grace, stops every operation and git run still
// going (their process groups end), and joins the request threads, so no
// child of the engine outlives it. A request that runs out of memory (its
// thread, its work or its answer) is answered INTERNAL, and serving goes on.
void serve(const AgentPtr& agent, LineReader& input, const ServeOptions& options = {});

}  // namespace lumvane::host
