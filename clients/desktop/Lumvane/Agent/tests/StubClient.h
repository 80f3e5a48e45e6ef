#pragma once

#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <chrono>
#include <memory>

#include "Lumvane/Agent/AgentClient.h"
#include "TestSupport.h"

namespace lumvane::app::testing {

// A client of the stub engine, with restarts quick enough for tests.
struct StubClient {
    explicit StubClient(Json script = Json::object(), QString program = STUB_AGENT_PATH,
                        std::chrono::milliseconds restartDelay = std::chrono::milliseconds(10)) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("STUB_SCRIPT", qText(script.dump()));
        environment.insert("STUB_PROBE", "given environment");
        client = std::make_unique<AgentClient>(AgentClientOptions{
            .executable = program,
            .dataDirectory = dataDirectory.path(),
            .environment = environment,
            .restartDelay = restartDelay,
        });
        client->setOnRestart([this] { ++restarts; });
    }

    // Sends a request with these params; the stub acts on them.
    RawReply send(const QString& method, Json params = Json::object(),
                  const QString& id = newRequestId()) {
        return runTask(client->raw(method, std::move(params), id));
    }

    // A request the stub answers by ending with status 3.
    QCoro::Task<RawReply> sendExit() {
        return client->raw("stub.exit", {{"exit", 3}}, newRequestId());
    }

    qint64 enginePid() {
        RawReply info = send("stub.info");
        return info.ok() ? info.value()["pid"].get<qint64>() : -1;
    }

    QTemporaryDir dataDirectory;
    int restarts = 0;
    std::unique_ptr<AgentClient> client;
};

// The lines the stub writes for one request, "$ID" standing for the request's id.
inline Json answerWith(std::initializer_list<const char*> lines) {
    Json list = Json::array();
    for (const char* line : lines) list.push_back(line);
    return {{"lines", list}};
}

inline const AgentError& agentErrorOf(const RawReply& reply) {
    static const AgentError none{"(success)", "", std::nullopt};
    if (reply.ok()) return none;
    const AgentError* error = asAgentError(reply.error());
    return error ? *error : none;
}

}  // namespace lumvane::app::testing
