#pragma once

#include <QByteArrayView>
#include <QString>
#include <string>
#include <variant>

#include "Lumvane/Agent/AgentError.h"
#include "Lumvane/Agent/Json.h"

namespace lumvane::app {

// A line from the engine that carries a "method": never an answer, even with an "id".
struct IncomingNotification {
    std::string method;
    Json params;
};

// An answer to a request the app sent with a text id.
struct IncomingResponse {
    QString id;
    Result<Json, AgentError> outcome;  // the "result" (null when absent), or the error object
};

// Lines that are not JSON objects, or answers with a non-text id, are nothing.
using IncomingMessage = std::variant<std::monostate, IncomingNotification, IncomingResponse>;

IncomingMessage parseIncomingLine(QByteArrayView line);

}  // namespace lumvane::app
