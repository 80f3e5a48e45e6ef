/*
 * Turns typed arguments into a method name and JSON parameters for the assistant's engine methods.
 * Nothing is sent from here: each function returns a value that holds no reference to its
 * arguments' owner and keeps no shared state. Most requests are keyed by either a chatId or a
 * repositoryId, and two local helpers build those common shapes. An opened chat's snapshot carries
 * the chatId that the chat requests need, and a permission or question in its state carries the
 * requestId to send back.
 */
#include "Lumvane/Agent/ClaudeRequests.h"

namespace lumvane::app::requests {

namespace {

// For methods whose only parameter is the chat; a method that needs more keys builds its own
// object.
EngineRequest<OK> forChat(const char* method, const QString& chatId) {
    return {method, {{"chatId", jsonText(chatId)}}};
}

// Returns a fresh object by value, so a caller such as claudeCommands can add keys to it without
// affecting other requests.
Json inRepository(const QString& repositoryId) {
    return {{"repositoryId", jsonText(repositoryId)}};
}

}  // namespace

EngineRequest<OK> claudeSetPath(const std::optional<QString>& path) {
    EngineRequest<OK> request{"claude.setPath"};
    // A missing path and an empty one give the same request, with no "path" key at all.
    if (path && !path->isEmpty()) request.params["path"] = jsonText(*path);
    return request;
}

EngineRequest<OK> claudeSetAgent(const QString& chatId, const std::optional<QString>& agent) {
    // Unlike the path in claudeSetPath, the "agent" key is sent in every case: no agent becomes
    // the empty text.
    return {"claude.setAgent",
            {{"chatId", jsonText(chatId)}, {"agent", jsonText(agent.value_or(QString()))}}};
}

EngineRequest<OK> claudeCompact(const QString& chatId) {
    return forChat("claude.compact", chatId);
}

EngineRequest<OK> claudeTrust(const QString& repositoryId) {
    return {"claude.trust", inRepository(repositoryId)};
}

EngineRequest<OK> claudeStop(const QString& chatId) {
    return forChat("claude.stop", chatId);
}

EngineRequest<OK> claudeClose(const QString& chatId) {
    return forChat("claude.close", chatId);
}

EngineRequest<OK> claudePermission(const QString& chatId, const QString& requestId,
                                   const QString& choice) {
    return {"claude.permission",
            {{"chatId", jsonText(chatId)},
             {"requestId", jsonText(requestId)},
             {"choice", jsonText(choice)}}};
}

EngineRequest<OK> claudeAnswer(const QString& chatId, const QString& requestId,
                               const QMap<QString, QString>& answers) {
    // Starting from an explicit object keeps "answers" an object even when the map is empty and
    // the loop adds nothing.
    Json byQuestion = Json::object();
    for (auto it = answers.begin(); it != answers.end(); ++it) {
        // The question's text itself is the key, converted to UTF-8, so it must match the text the
        // engine asked with; {"Which?": "A"} is sent as just that pair.
        byQuestion[it.key().toStdString()] = jsonText(it.value());
    }
    return {"claude.answer",
            {{"chatId", jsonText(chatId)},
             {"requestId", jsonText(requestId)},
             {"answers", std::move(byQuestion)}}};
}

EngineRequest<OK> claudeSend(const QString& chatId, const QString& text,
                             const QStringList& attachments, const QString& model,
                             const QString& effort, const QString& permissionMode) {
    // An empty choice stands for the engine's own default, so its key is left out.
    Json params = {{"chatId", jsonText(chatId)}, {"text", jsonText(text)}};
    // With no attachments, model "m" and the other two choices empty, the request holds just
    // chatId, text and model.
    if (!attachments.isEmpty()) params["attachments"] = jsonTexts(attachments);
    if (!model.isEmpty()) params["model"] = jsonText(model);
    if (!effort.isEmpty()) params["effort"] = jsonText(effort);
    if (!permissionMode.isEmpty()) params["permissionMode"] = jsonText(permissionMode);
    return {"claude.send", std::move(params)};
}

EngineRequest<std::optional<ClaudeStatus>> claudeStatus() {
    return {"claude.status"};
}

EngineRequest<ClaudeSessions> claudeSessions(const QString& repositoryId) {
    return {"claude.sessions", inRepository(repositoryId)};
}

EngineRequest<ChatSnapshot> claudeOpen(const QString& repositoryId,
                                       const std::optional<QString>& sessionId) {
    EngineRequest<ChatSnapshot> request{"claude.open", inRepository(repositoryId)};
    // Only an absent session leaves the key out; a present but empty text would still be sent.
    if (sessionId) request.params["sessionId"] = jsonText(*sessionId);
    return request;
}

EngineRequest<ChatSnapshot> claudeResolveConflicts(const QString& repositoryId) {
    return {"claude.resolveConflicts", inRepository(repositoryId)};
}

EngineRequest<std::optional<ChatSnapshot>> claudeSnapshot(const QString& chatId) {
    return {"claude.snapshot", {{"chatId", jsonText(chatId)}}};
}

EngineRequest<ClaudeCommands> claudeCommands(const QString& repositoryId, const QString& draft) {
    Json params = inRepository(repositoryId);
    // The draft is sent even when empty, so the key is there in every request.
    params["draft"] = jsonText(draft);
    return {"claude.commands", std::move(params)};
}

EngineRequest<ClaudeAgents> claudeAgents(const QString& repositoryId) {
    return {"claude.agents", inRepository(repositoryId)};
}

}  // namespace lumvane::app::requests
