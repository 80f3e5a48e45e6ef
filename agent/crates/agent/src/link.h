#pragma once
// The JSON-RPC link: the body of one request thread and the error objects.

#include <optional>
#include <string>

#include "agent.h"
#include "handlers/reply.h"

namespace lumvane_agent {

// The request's id as the text the rest of the engine uses.
std::string operation_id(const std::optional<json>& id);

json error_response(const json& id, const Error& e);
json unknown_method_response(const json& id, const std::string& method);
json invalid_request_response(const json& id);
json parse_error_response();
json success_response(const json& id, json result);
// {"id":…,"jsonrpc":"2.0","result":…} as one line, a written answer's text
// not copied into it.
void send_success(const AgentPtr& agent, const json& id, const handlers::Reply& result);

void handle_request(AgentPtr agent, const std::string& method, const json& params,
                    const std::optional<json>& id);

}  // namespace lumvane_agent
