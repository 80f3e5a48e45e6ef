// A stand-in engine for the client's tests: reads JSON-RPC requests line by line and answers
// as the request (or the script in STUB_SCRIPT, keyed by method) tells it:
//   "lines":  lines to write, "$ID" replaced by the request's id as JSON
//   "chunks": raw pieces to write one by one, each flushed, "$ID" replaced likewise
//   "hold":   keep the request unanswered until "stub.release" or "operation.cancel"
//   "exit":   end the process with that status after writing
// Built in: "stub.info" (pid, arguments, STUB_PROBE), "stub.echo" (the request line as
// received), "stub.release" (answers held requests, newest first), "operation.cancel".
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

using Json = nlohmann::json;

namespace {

struct Held {
    Json id;
    std::string method;
};

void writeLine(const Json& value) {
    std::cout << value.dump() << '\n' << std::flush;
}

void answer(const Json& id, const Json& result) {
    writeLine({{"id", id}, {"jsonrpc", "2.0"}, {"result", result}});
}

std::string withId(std::string text, const Json& id) {
    const std::string idText = id.dump();
    for (auto at = text.find("$ID"); at != std::string::npos;
         at = text.find("$ID", at + idText.size())) {
        text.replace(at, 3, idText);
    }
    return text;
}

Json loadScript() {
    const char* script = std::getenv("STUB_SCRIPT");
    return script ? Json::parse(script) : Json::object();
}

}  // namespace

int main(int argc, char** argv) {
    const Json script = loadScript();
    std::vector<std::string> arguments(argv + 1, argv + argc);
    std::vector<Held> held;

    std::string line;
    while (std::getline(std::cin, line)) {
        const Json request = Json::parse(line, nullptr, false);
        if (!request.is_object()) continue;
        const Json id = request.value("id", Json());
        const std::string method = request.value("method", "");
        const Json params = request.value("params", Json::object());

        if (method == "stub.info") {
            const char* probe = std::getenv("STUB_PROBE");
            answer(id, {{"pid", getpid()}, {"args", arguments}, {"probe", probe ? probe : ""}});
            continue;
        }
        if (method == "stub.echo") {
            answer(id, {{"line", line}});
            continue;
        }
        if (method == "stub.release") {
            for (auto it = held.rbegin(); it != held.rend(); ++it)
                answer(it->id, {{"method", it->method}});
            held.clear();
            answer(id, true);
            continue;
        }
        if (method == "operation.cancel") {
            bool cancelled = false;
            for (auto it = held.begin(); it != held.end(); ++it) {
                if (it->id == params.value("operationId", Json())) {
                    writeLine({{"error",
                                {{"code", -32000},
                                 {"data", {{"detail", nullptr}, {"kind", "CANCELLED"}}},
                                 {"message", "Operación cancelada."}}},
                               {"id", it->id},
                               {"jsonrpc", "2.0"}});
                    held.erase(it);
                    cancelled = true;
                    break;
                }
            }
            answer(id, {{"cancelled", cancelled}});
            continue;
        }

        const Json action = script.contains(method) ? script[method] : params;
        bool acted = false;
        for (const auto& text : action.value("lines", Json::array())) {
            std::cout << withId(text.get<std::string>(), id) << '\n' << std::flush;
            acted = true;
        }
        for (const auto& piece : action.value("chunks", Json::array())) {
            std::cout << withId(piece.get<std::string>(), id) << std::flush;
            acted = true;
        }
        if (action.value("hold", false)) {
            held.push_back({id, method});
            acted = true;
        }
        if (action.contains("exit")) _exit(action["exit"].get<int>());
        if (!acted) {
            writeLine({{"error", {{"code", -32601}, {"message", "Método desconocido: " + method}}},
                       {"id", id},
                       {"jsonrpc", "2.0"}});
        }
    }
    return 0;
}
