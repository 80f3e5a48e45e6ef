#pragma once

// The assistant methods whose answer is a plain acknowledgement.

#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

#include "Lumvane/Agent/EngineRequest.h"
#include "Lumvane/Agent/RepositoryModels.h"

namespace lumvane::app::requests {

// No path (or an empty one) lets the engine find the assistant program itself.
EngineRequest<OK> claudeSetPath(const std::optional<QString>& path);
// No agent sends the empty text: the chat's default agent.
EngineRequest<OK> claudeSetAgent(const QString& chatId, const std::optional<QString>& agent);
EngineRequest<OK> claudeCompact(const QString& chatId);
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

}  // namespace lumvane::app::requests
