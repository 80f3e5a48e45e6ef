#pragma once

#include <QList>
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
    // None when the file is dated in the future, so that its age cannot be known.
    std::optional<qint64> ageSeconds;
    // The engine's token for that very file, handed back to have it removed.
    QString identity;

    bool operator==(const BlockingLock&) const = default;
};

// A process the engine found working in the repository, as a REPO_BUSY error names it.
struct BusyProcess {
    qint64 pid = 0;
    QString name;
    QString command;   // its command line
    bool git = false;  // a git, or a process a git started

    bool operator==(const BusyProcess&) const = default;
};

// A REPO_BUSY error names at most this many processes.
inline constexpr qsizetype kMostBusyProcesses = 8;

// A failure as the user sees it: the engine's kind and Spanish message, or one the app makes.
struct AgentError {
    QString kind;
    QString message;
    std::optional<QString> detail;
    std::optional<BlockingLock> lock{};
    // The processes working in the repository, gits first, then what they started, then others.
    QList<BusyProcess> processes{};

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
