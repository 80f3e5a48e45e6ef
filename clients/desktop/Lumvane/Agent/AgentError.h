#pragma once

#include <QString>
#include <optional>
#include <variant>

#include "Lumvane/Agent/Json.h"
#include "Lumvane/Agent/Result.h"

namespace lumvane::app {

// A lock file that keeps the engine's writes out and that the user may have removed, as a
// REPO_BUSY error carries it.
struct BlockingLock {
    QString path;
    qint64 ageSeconds = 0;
    // The engine's token for that very file, handed back to have it removed.
    QString identity;

    bool operator==(const BlockingLock&) const = default;
};

// A failure as the user sees it: the engine's kind and Spanish message, or one the app makes.
struct AgentError {
    QString kind;
    QString message;
    std::optional<QString> detail;
    std::optional<BlockingLock> lock{};

    bool operator==(const AgentError&) const = default;

    // No engine process: none was started, it exited, or its input pipe is gone.
    static AgentError notRunning();
    // The engine exited while the request waited for its answer.
    static AgentError disconnected();
    // The engine did not answer within the request's time limit.
    static AgentError noAnswer();
    // The "error" object of a JSON-RPC response.
    static AgentError fromErrorObject(const Json& error);
};

// A failure that did not come from the engine: the request could not be written, or the
// result does not have the expected shape.
struct LocalError {
    QString description;

    bool operator==(const LocalError&) const = default;
};

using CallError = std::variant<AgentError, LocalError>;

template <class T>
using CallResult = Result<T, CallError>;

// The value of a call or action that answers only success. Not std::monostate: a QCoro task
// keeps its result in a variant whose empty state is std::monostate, so a coroutine returning
// one would hand back no result at all.
struct Done {
    bool operator==(const Done&) const = default;
};

// The sentence to show for any call failure.
QString describe(const CallError& error);

// The engine-side error, when the failure is one.
const AgentError* asAgentError(const CallError& error);

}  // namespace lumvane::app
