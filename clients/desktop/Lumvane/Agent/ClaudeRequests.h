#pragma once

// The assistant's methods: those whose answer is a plain acknowledgement, and those that
// answer with a chat, the status or a list.

#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

#include "Lumvane/Agent/ClaudeModels.h"
#include "Lumvane/Agent/EngineRequest.h"
#include "Lumvane/Agent/RepositoryModels.h"

namespace lumvane::app::requests {

// No path (or an empty one) lets the engine find the assistant program itself.
EngineRequest<OK> claudeSetPath(const std::optional<QString>& path);
// No agent sends the empty text: the chat's default agent.
EngineRequest<OK> claudeSetAgent(const QString& chatId, const std::optional<QString>& agent);
EngineRequest<OK> claudeCompact(const QString& chatId);
// Trusts the settings for the assistant that the repository carries, as they are now.
EngineRequest<OK> claudeTrust(const QString& repositoryId);
EngineRequest<OK> claudeStop(const QString& chatId);
EngineRequest<OK> claudeClose(const QString& chatId);
// `choice` is "allow", "deny" or "allowAlways".
EngineRequest<OK> claudePermission(const QString& chatId, const QString& requestId,
                                   const QString& choice);
// Answers by question text.
EngineRequest<OK> claudeAnswer(const QString& chatId, const QString& requestId,
                               const QMap<QString, QString>& answers);
EngineRequest<OK> claudeSend(const QString& chatId, const QString& text,
                             const QStringList& attachments, const QString& model,
                             const QString& effort, const QString& permissionMode);

// Null when the engine cannot tell.
EngineRequest<std::optional<ClaudeStatus>> claudeStatus();
EngineRequest<ClaudeSessions> claudeSessions(const QString& repositoryId);
// A new chat, or the given earlier session resumed.
EngineRequest<ChatSnapshot> claudeOpen(const QString& repositoryId,
                                       const std::optional<QString>& sessionId);
EngineRequest<ChatSnapshot> claudeResolveConflicts(const QString& repositoryId);
// Null when the engine no longer has the chat.
EngineRequest<std::optional<ChatSnapshot>> claudeSnapshot(const QString& chatId);
// `draft` is the composer's text; the list narrows to the names that fit it.
EngineRequest<ClaudeCommands> claudeCommands(const QString& repositoryId, const QString& draft);
EngineRequest<ClaudeAgents> claudeAgents(const QString& repositoryId);

}  // namespace lumvane::app::requests
