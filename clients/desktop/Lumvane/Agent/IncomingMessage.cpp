#include "Lumvane/Agent/IncomingMessage.h"

namespace lumvane::app {

IncomingMessage parseIncomingLine(QByteArrayView line) {
    // Not const: the result is moved out rather than copied, and results can be large.
    Json value = Json::parse(line.begin(), line.end(), nullptr, false);
    if (!value.is_object()) return {};

    if (auto method = value.find("method"); method != value.end() && method->is_string()) {
        auto params = value.find("params");
        if (params == value.end()) return {};
        return IncomingNotification{method->get<std::string>(), std::move(*params)};
    }

    auto id = value.find("id");
    if (id == value.end() || !id->is_string()) return {};
    const QString requestId = qText(id->get_ref<const std::string&>());

    // An "error" that is not an object does not make the answer a failure.
    if (auto error = value.find("error"); error != value.end() && error->is_object()) {
        return IncomingResponse{requestId, AgentError::fromErrorObject(*error)};
    }
    auto result = value.find("result");
    return IncomingResponse{requestId, result == value.end() ? Json() : std::move(*result)};
}

}  // namespace lumvane::app
