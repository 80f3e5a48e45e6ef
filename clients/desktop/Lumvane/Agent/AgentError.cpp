#include "Lumvane/Agent/AgentError.h"

namespace lumvane::app {

namespace {

std::optional<QString> textMember(const Json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return qText(it->get_ref<const std::string&>());
}

// The code as written on the wire: digits for a number, nothing when it is missing.
QString codeText(const Json& error) {
    if (!error.is_object()) return {};
    auto it = error.find("code");
    if (it == error.end()) return {};
    if (it->is_string()) return qText(it->get_ref<const std::string&>());
    return qText(compactJson(*it));
}

// The lock of a REPO_BUSY error's data, when it has all of its members: an age of whole
// seconds, or null for a file dated in the future.
std::optional<BlockingLock> lockMember(const Json& data) {
    if (!data.is_object()) return std::nullopt;
    auto it = data.find("lock");
    if (it == data.end() || !it->is_object()) return std::nullopt;
    auto path = textMember(*it, "path");
    auto identity = textMember(*it, "identity");
    auto age = it->find("ageSeconds");
    if (!path || !identity || age == it->end()) return std::nullopt;
    if (age->is_null()) return BlockingLock{*path, std::nullopt, *identity};
    if (!age->is_number_integer() || age->get<qint64>() < 0) return std::nullopt;
    return BlockingLock{*path, age->get<qint64>(), *identity};
}

// The processes of a REPO_BUSY error's data, in its order; an entry without all of its members
// is left out, and so is any past the most an error names.
QList<BusyProcess> processesMember(const Json& data) {
    QList<BusyProcess> processes;
    if (!data.is_object()) return processes;
    auto list = data.find("processes");
    if (list == data.end() || !list->is_array()) return processes;
    for (const Json& entry : *list) {
        if (processes.size() == kMostBusyProcesses) break;
        if (!entry.is_object()) continue;
        auto pid = entry.find("pid");
        auto git = entry.find("git");
        auto name = textMember(entry, "name");
        auto command = textMember(entry, "command");
        if (pid == entry.end() || !pid->is_number_integer() || git == entry.end() ||
            !git->is_boolean() || !name || !command)
            continue;
        processes.append(BusyProcess{pid->get<qint64>(), *name, *command, git->get<bool>()});
    }
    return processes;
}

}  // namespace

AgentError AgentError::notRunning() {
    return {"NOT_RUNNING", QStringLiteral("El motor de Lumvane no está en ejecución."),
            std::nullopt};
}

AgentError AgentError::disconnected() {
    return {"DISCONNECTED",
            QStringLiteral("Se perdió la conexión con el motor de Lumvane. Reintentando\u2026"),
            std::nullopt};
}

AgentError AgentError::noAnswer() {
    return {"NO_ANSWER", QStringLiteral("El motor de Lumvane no responde."), std::nullopt};
}

AgentError AgentError::fromErrorObject(const Json& error) {
    const Json data = error.is_object() ? error.value("data", Json()) : Json();
    AgentError result;
    result.kind = textMember(data, "kind").value_or(QStringLiteral("RPC_") + codeText(error));
    result.message = textMember(error, "message").value_or(QStringLiteral("Error desconocido"));
    result.detail = textMember(data, "detail");
    result.lock = lockMember(data);
    result.processes = processesMember(data);
    return result;
}

QString describe(const CallError& error) {
    if (const AgentError* agent = asAgentError(error)) return agent->message;
    return std::get<LocalError>(error).description;
}

const AgentError* asAgentError(const CallError& error) {
    return std::get_if<AgentError>(&error);
}

}  // namespace lumvane::app
