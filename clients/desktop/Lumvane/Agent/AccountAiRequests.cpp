#include "Lumvane/Agent/AccountAiRequests.h"

namespace lumvane::app::requests {

EngineRequest<std::optional<Identity>> gitIdentityGet() {
    return {"git.identity.get"};
}

EngineRequest<OK> gitIdentitySet(const QString& name, const QString& email) {
    return {"git.identity.set", {{"name", jsonText(name)}, {"email", jsonText(email)}}};
}

EngineRequest<std::optional<OK>> accountsConfigure(const QList<HostingAccount>& accounts) {
    Json list = Json::array();
    for (const HostingAccount& account : accounts) {
        list.push_back({{"kind", jsonText(account.kind)},
                        {"host", jsonText(account.host)},
                        {"username", jsonText(account.username)},
                        {"token", jsonText(account.token)}});
    }
    return {"accounts.configure", {{"accounts", std::move(list)}}};
}

EngineRequest<DeviceCode> accountsGithubDeviceStart() {
    return {"accounts.githubDeviceStart"};
}

EngineRequest<GitHubLogin> accountsGithubDeviceWait() {
    return {"accounts.githubDeviceWait"};
}

EngineRequest<UsernameResult> accountsVerify(const QString& token) {
    return {"accounts.verify", {{"token", jsonText(token)}}};
}

EngineRequest<std::optional<AIStatus>> aiStatus() {
    return {"ai.status"};
}

EngineRequest<OK> aiConfigure(const QString& provider, const QString& apiKey, const QString& model,
                              const std::optional<QString>& baseUrl) {
    Json params = {
        {"provider", jsonText(provider)}, {"apiKey", jsonText(apiKey)}, {"model", jsonText(model)}};
    if (baseUrl) params["baseUrl"] = jsonText(*baseUrl);
    return {"ai.configure", std::move(params)};
}

EngineRequest<std::optional<OK>> aiClear() {
    return {"ai.clear"};
}

EngineRequest<MessageResult> aiCommitMessage() {
    return {"ai.commitMessage"};
}

EngineRequest<TextResult> aiExplain(const QString& topic) {
    return {"ai.explain", {{"topic", jsonText(topic)}}};
}

EngineRequest<TextResult> aiExplainError(const QString& error, const QString& context) {
    return {"ai.explainError", {{"error", jsonText(error)}, {"context", jsonText(context)}}};
}

EngineRequest<TextResult> aiExplainConflict(const QString& path) {
    return {"ai.explainConflict", {{"path", jsonText(path)}}};
}

}  // namespace lumvane::app::requests
