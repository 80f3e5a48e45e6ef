#include "Lumvane/Agent/AgentClient.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>
#include <csignal>

#include "Lumvane/Agent/IncomingMessage.h"
#include "Lumvane/Agent/ProgramLocation.h"

namespace lumvane::app {

namespace {

QString applicationDirectory() {
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
}

}  // namespace

AgentClient::AgentClient(AgentClientOptions options, QObject* parent)
    : QObject(parent),
      executable_(
          chooseAgentProgram(options.executable, processEnvironment, applicationDirectory())),
      dataDirectory_(chooseDataDirectory(options.dataDirectory, processEnvironment)),
      environment_(std::move(options.environment)),
      restartDelay_(options.restartDelay),
      shutdownGrace_(options.shutdownGrace),
      restarts_(options.restartWindow) {
    // A write to the engine's closed input must fail as an error, not end the app.
    std::signal(SIGPIPE, SIG_IGN);
}

AgentClient::~AgentClient() {
    if (!process_) return;
    // The engine ends by itself at the end of its input; it is killed only if it lingers.
    process_->disconnect(this);
    process_->closeWriteChannel();
    process_->waitForFinished(int(shutdownGrace_.count()));
    delete process_.data();
}

std::optional<LocalError> AgentClient::start() {
    if (process_) return std::nullopt;
    restarts_.clear();
    return launch();
}

std::optional<LocalError> AgentClient::launch() {
    if (process_) return std::nullopt;

    auto* process = new QProcess(this);
    process->setProgram(executable_);
    process->setArguments({QStringLiteral("--data-dir"), dataDirectory_});
    if (environment_) process->setProcessEnvironment(*environment_);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(process, &QProcess::readyReadStandardOutput, this,
            [this, process] { receive(process); });
    connect(process, &QProcess::finished, this,
            [this, process](int exitCode, QProcess::ExitStatus status) {
                terminated(process, exitCode, status == QProcess::CrashExit);
            });

    process->start(QIODevice::ReadWrite);
    if (!process->waitForStarted()) {
        LocalError failure{QStringLiteral("No se pudo iniciar el motor «%1»: %2")
                               .arg(executable_, process->errorString())};
        process->disconnect(this);
        process->deleteLater();
        return failure;
    }
    process_ = process;
    output_.clear();
    return std::nullopt;
}

void AgentClient::stop() {
    if (!process_) return;
    QProcess* process = process_;
    process_ = nullptr;
    process->disconnect(this);
    process->kill();
    process->waitForFinished(int(shutdownGrace_.count()));
    process->deleteLater();

    auto waiting = std::exchange(pending_, {});
    const QPointer<AgentClient> self(this);
    for (const auto& pending : std::as_const(waiting)) {
        pending->settle(CallError{AgentError::disconnected()});
        if (!self) return;
    }
}

QCoro::Task<RawReply> AgentClient::raw(QString method, Json params, QString requestId,
                                       std::optional<std::chrono::milliseconds> timeLimit) {
    auto pending = std::make_shared<PendingReply>();
    send(method, std::move(params), requestId, pending);
    if (timeLimit && !pending->settled()) {
        // Whoever takes the entry answers the caller: the answer, an exit, or this timer.
        QTimer::singleShot(*timeLimit, this, [this, requestId, pending] {
            if (pending_.value(requestId) != pending) return;
            pending_.remove(requestId);
            pending->settle(CallError{AgentError::noAnswer()});
        });
    }
    co_return co_await PendingReply::Awaiter(pending);
}

void AgentClient::send(const QString& method, Json params, const QString& id,
                       const std::shared_ptr<PendingReply>& pending) {
    if (!process_) {
        pending->settle(CallError{AgentError::notRunning()});
        return;
    }
    // A second request under a pending id would take the first one's answer.
    if (pending_.contains(id)) {
        pending->settle(CallError{
            LocalError{QStringLiteral("Ya hay una petición en curso con el id «%1».").arg(id)}});
        return;
    }
    pending_.insert(id, pending);

    Json envelope = {{"jsonrpc", "2.0"},
                     {"id", id.toStdString()},
                     {"method", method.toStdString()},
                     {"params", params.is_object() ? std::move(params) : Json::object()}};
    QByteArray line = QByteArray::fromStdString(compactJson(envelope));
    line.append('\n');
    if (process_->write(line) == line.size()) return;

    const QString why = process_->errorString();
    // When the entry is already gone, the engine's exit has answered the caller.
    if (auto entry = pending_.take(id)) entry->settle(CallError{LocalError{why}});
}

void AgentClient::receive(QProcess* process) {
    const QList<QByteArray> lines = output_.append(process->readAllStandardOutput());
    const QPointer<AgentClient> self(this);
    for (const QByteArray& line : lines) {
        handle(line);
        if (!self) return;  // a resumed caller may have dropped the client
    }
}

void AgentClient::handle(const QByteArray& line) {
    IncomingMessage message = parseIncomingLine(line);

    if (auto* notification = std::get_if<IncomingNotification>(&message)) {
        if (notification->method == "operation.progress" && onProgress_) {
            auto progress = decodeWire<OperationProgress>(notification->params);
            if (progress.ok()) onProgress_(progress.value());
        } else if (notification->method == "claude.event" && onClaudeEvent_) {
            auto event = decodeWire<ClaudeEvent>(notification->params);
            if (event.ok()) onClaudeEvent_(event.value());
        }
        return;
    }

    if (auto* response = std::get_if<IncomingResponse>(&message)) {
        auto pending = pending_.take(response->id);
        if (!pending) return;  // late answers after an exit, duplicates, unknown ids
        if (response->outcome.ok()) {
            pending->settle(std::move(response->outcome).value());
        } else {
            pending->settle(CallError{std::move(response->outcome).error()});
        }
    }
}

void AgentClient::terminated(QProcess* process, int exitCode, bool crashed) {
    if (process != process_) return;
    process_ = nullptr;
    process->disconnect(this);
    process->deleteLater();

    auto waiting = std::exchange(pending_, {});
    const bool restartFollows = restarts_.allowRestart(RestartPolicy::Clock::now());
    if (restartFollows) QTimer::singleShot(restartDelay_, this, &AgentClient::restart);

    const QPointer<AgentClient> self(this);
    for (const auto& pending : std::as_const(waiting)) {
        pending->settle(CallError{AgentError::disconnected()});
        if (!self) return;
    }
    if (restartFollows) return;
    const QString last = crashed ? QStringLiteral("la última, de forma inesperada")
                                 : QStringLiteral("la última, con el código %1").arg(exitCode);
    stopped(QStringLiteral("El motor de Lumvane se cerró varias veces seguidas (%1) y no se ha "
                           "vuelto a iniciar.")
                .arg(last));
}

void AgentClient::restart() {
    // A failed relaunch leaves the client stopped; nothing further is tried.
    if (auto failure = launch()) {
        stopped(failure->description);
        return;
    }
    if (onRestart_) onRestart_();
}

void AgentClient::stopped(const QString& reason) {
    if (onStopped_) onStopped_(reason);
}

QCoro::Task<void> AgentClient::cancel(QString operationId) {
    // QStringLiteral does not compile inside a coroutine with this compiler.
    Json params = {{"operationId", operationId.toStdString()}};
    co_await raw(QString::fromLatin1("operation.cancel"), std::move(params), newRequestId());
}

void AgentClient::setOnProgress(std::function<void(const OperationProgress&)> callback) {
    onProgress_ = std::move(callback);
}

void AgentClient::setOnRestart(std::function<void()> callback) {
    onRestart_ = std::move(callback);
}

void AgentClient::setOnStopped(std::function<void(const QString&)> callback) {
    onStopped_ = std::move(callback);
}

void AgentClient::setOnClaudeEvent(std::function<void(const ClaudeEvent&)> callback) {
    onClaudeEvent_ = std::move(callback);
}

}  // namespace lumvane::app
