#pragma once

#include <qcoro/qcorotask.h>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QProcessEnvironment>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "Lumvane/Agent/AgentError.h"
#include "Lumvane/Agent/ClaudeModels.h"
#include "Lumvane/Agent/EngineRequest.h"
#include "Lumvane/Agent/Json.h"
#include "Lumvane/Agent/LineBuffer.h"
#include "Lumvane/Agent/OperationProgress.h"
#include "Lumvane/Agent/PendingReply.h"
#include "Lumvane/Agent/RequestId.h"
#include "Lumvane/Agent/RestartPolicy.h"
#include "Lumvane/Agent/WireDecoding.h"

class QProcess;

namespace lumvane::app {

struct AgentClientOptions {
    std::optional<QString> executable{};             // else the usual lookup
    std::optional<QString> dataDirectory{};          // else the usual lookup
    std::optional<QProcessEnvironment> environment;  // else the app's own is inherited
    std::chrono::milliseconds restartDelay{500};
    std::chrono::milliseconds restartWindow{std::chrono::seconds(60)};
    // How long the engine may take to finish after its input closes when the client goes away.
    std::chrono::milliseconds shutdownGrace{std::chrono::seconds(5)};
};

// The app's one link to the engine process: starts it, writes JSON-RPC requests to its
// input one line each, matches answers by id, hands progress and chat-event notifications
// on, and starts it again after it exits (at most 3 times within 60 s); when it gives up, it
// says why.
//
// Lives on one thread with an event loop; calls, answers and callbacks all happen there.
class AgentClient : public QObject {
    Q_OBJECT

  public:
    explicit AgentClient(AgentClientOptions options = {}, QObject* parent = nullptr);
    ~AgentClient() override;

    const QString& executable() const { return executable_; }
    const QString& dataDirectory() const { return dataDirectory_; }
    bool isRunning() const { return process_ != nullptr; }

    // Launches the engine unless one runs; the failure describes why it could not start. A
    // launch from here begins a new count of automatic restarts.
    std::optional<LocalError> start();
    // Ends the running engine on purpose, with no restart; its waiting callers fail as after
    // an exit. For an engine that does not answer.
    void stop();

    // Sends one request and waits for its "result" (JSON null when the answer has none), at
    // most `timeLimit` when one is given.
    QCoro::Task<RawReply> raw(QString method, Json params, QString requestId,
                              std::optional<std::chrono::milliseconds> timeLimit = std::nullopt);

    // Sends one request and decodes its result into T (std::optional<T> accepts null).
    template <class T>
    QCoro::Task<CallResult<T>> call(QString method, Json params, QString operationId) {
        RawReply reply = co_await raw(std::move(method), std::move(params), std::move(operationId));
        if (!reply.ok()) co_return std::move(reply).error();
        auto decoded = decodeWire<T>(reply.value());
        if (!decoded.ok()) co_return CallError{LocalError{decoded.error().description()}};
        co_return std::move(decoded).value();
    }

    template <class T>
    QCoro::Task<CallResult<T>> call(EngineRequest<T> request,
                                    QString operationId = newRequestId()) {
        return call<T>(std::move(request.method), std::move(request.params),
                       std::move(operationId));
    }

    // The same, failing with "NO_ANSWER" when the answer has not come within `timeLimit`; an
    // answer after that is dropped.
    template <class T>
    QCoro::Task<CallResult<T>> callWithin(EngineRequest<T> request,
                                          std::chrono::milliseconds timeLimit) {
        RawReply reply = co_await raw(std::move(request.method), std::move(request.params),
                                      newRequestId(), timeLimit);
        if (!reply.ok()) co_return std::move(reply).error();
        auto decoded = decodeWire<T>(reply.value());
        if (!decoded.ok()) co_return CallError{LocalError{decoded.error().description()}};
        co_return std::move(decoded).value();
    }

    // Asks the engine to stop the operation with that id; never fails.
    QCoro::Task<void> cancel(QString operationId);

    void setOnProgress(std::function<void(const OperationProgress&)> callback);
    // Called after every successful automatic restart.
    void setOnRestart(std::function<void()> callback);
    // Called with the reason, in Spanish, when the engine exited and no restart follows: too
    // many exits in a row, or a relaunch that failed.
    void setOnStopped(std::function<void(const QString&)> callback);
    // Receives every "claude.event" whose params decode; the others are dropped, and the
    // next event's gap repairs the loss.
    void setOnClaudeEvent(std::function<void(const ClaudeEvent&)> callback);

  private:
    void send(const QString& method, Json params, const QString& id,
              const std::shared_ptr<PendingReply>& pending);
    void receive(QProcess* process);
    void handle(const QByteArray& line);
    void terminated(QProcess* process, int exitCode, bool crashed);
    void restart();
    std::optional<LocalError> launch();
    void stopped(const QString& reason);

    QString executable_;
    QString dataDirectory_;
    std::optional<QProcessEnvironment> environment_;
    std::chrono::milliseconds restartDelay_;
    std::chrono::milliseconds shutdownGrace_;

    QPointer<QProcess> process_;
    LineBuffer output_;
    QHash<QString, std::shared_ptr<PendingReply>> pending_;
    RestartPolicy restarts_;
    std::function<void(const OperationProgress&)> onProgress_;
    std::function<void()> onRestart_;
    std::function<void(const QString&)> onStopped_;
    std::function<void(const ClaudeEvent&)> onClaudeEvent_;
};

}  // namespace lumvane::app
