#pragma once

// The engine methods about the Git identity, the hosting account and AI. Only
// `aiCommitMessage` and `aiExplainConflict` work on the open repository, whose
// "repositoryId" the application model adds.

#include <QList>
#include <QString>
#include <optional>

#include "Lumvane/Agent/EngineRequest.h"
#include "Lumvane/Agent/PreviewAccountModels.h"
#include "Lumvane/Agent/RepositoryModels.h"

namespace lumvane::app::requests {

// One account handed to the engine after each start; the token is a secret.
struct HostingAccount {
    QString kind;
    QString host;
    QString username;
    QString token;
};

EngineRequest<std::optional<Identity>> gitIdentityGet();
EngineRequest<OK> gitIdentitySet(const QString& name, const QString& email);

// An empty list disconnects the account.
EngineRequest<std::optional<OK>> accountsConfigure(const QList<HostingAccount>& accounts);
EngineRequest<DeviceCode> accountsGithubDeviceStart();
EngineRequest<GitHubLogin> accountsGithubDeviceWait();
EngineRequest<UsernameResult> accountsVerify(const QString& token);

EngineRequest<std::optional<AIStatus>> aiStatus();
EngineRequest<OK> aiConfigure(const QString& provider, const QString& apiKey, const QString& model,
                              const std::optional<QString>& baseUrl);
EngineRequest<std::optional<OK>> aiClear();
EngineRequest<MessageResult> aiCommitMessage();
EngineRequest<TextResult> aiExplain(const QString& topic);
EngineRequest<TextResult> aiExplainError(const QString& error, const QString& context);
EngineRequest<TextResult> aiExplainConflict(const QString& path);

}  // namespace lumvane::app::requests
