/*
 * Turns one JSON-RPC request into at most one answer line. handle_request runs the method through
 * dispatch_reply, catches standard exceptions, and then picks a success, an unknown-method error
 * or a general error. The small builders make the answer objects, and send_success writes its line
 * directly so that large results need not become a document first.
 */
#include "link.h"

#include "handlers/dispatch.h"

namespace lumvane_agent {

// A string id is used without its quotes and other JSON is dumped: "abc" gives abc, 7 gives 7. A
// request without an id gives the empty text.
std::string operation_id(const std::optional<json>& id) {
    if (!id) return "";
    if (id->is_string()) return id->get<std::string>();
    return lumvane::base::dump_compact(*id);
}

json error_response(const json& id, const Error& e) {
    json detail = e.detail ? json(*e.detail) : json(nullptr);
    // Only bad parameters have a code of their own; every other failure shares -32000, and clients
    // tell those apart by "kind" in "data".
    int code = e.code == ErrorCode::InvalidParams ? -32602 : -32000;
    return json{{"error",
                 {{"code", code},
                  {"data", {{"detail", detail}, {"kind", lumvane_core::wire_name(e.code)}}},
                  {"message", e.message}}},
                {"id", id},
                {"jsonrpc", "2.0"}};
}

json unknown_method_response(const json& id, const std::string& method) {
    return json{{"error", {{"code", -32601}, {"message", "Método desconocido: " + method}}},
                {"id", id},
                {"jsonrpc", "2.0"}};
}

json invalid_request_response(const json& id) {
    return json{{"error", {{"code", -32600}, {"message", "Petición no válida"}}},
                {"id", id},
                {"jsonrpc", "2.0"}};
}

// The id is null because text that does not parse has no id to read.
json parse_error_response() {
    return json{{"error", {{"code", -32700}, {"message", "JSON no válido"}}},
                {"id", nullptr},
                {"jsonrpc", "2.0"}};
}

json success_response(const json& id, json result) {
    return json{{"id", id}, {"jsonrpc", "2.0"}, {"result", std::move(result)}};
}

void send_success(const AgentPtr& agent, const json& id, const handlers::Reply& result) {
    std::string line;
    lumvane::base::JsonWriter w(line);
    w.begin_object();
    w.key("id");
    w.value(id);
    w.key("jsonrpc");
    w.string("2.0");
    w.key("result");
    if (const std::string* text = result.text()) {
        // The object is still open in line here, so the last part closes it by hand. For id 7 the
        // parts are {"id":7,"jsonrpc":"2.0","result": then the text, then }.
        agent->out->send_parts({line, *text, "}"});
        return;
    }
    result.write(w);
    w.end_object();
    agent->out->send_parts({line});
}

void handle_request(AgentPtr agent, const std::string& method, const json& params,
                    const std::optional<json>& id) {
    std::string op_id = operation_id(id);
    Result<handlers::Reply> result = Error::make(ErrorCode::Internal, "");
    try {
        result = handlers::dispatch_reply(agent, method, params, op_id);
    } catch (const std::exception& e) {
        // A fault in one handler must not take the engine down with it.
        result = Error::make(ErrorCode::Internal, e.what());
    }
    // A request without an id is a notification in JSON-RPC: its method has run by now, but
    // neither result nor error is sent.
    if (!id) return;
    if (result) {
        send_success(agent, *id, *result);
    } else if (handlers::is_method_not_found(result.error())) {
        agent->send(unknown_method_response(*id, method));
    } else {
        agent->send(error_response(*id, result.error()));
    }
}

}  // namespace lumvane_agent
