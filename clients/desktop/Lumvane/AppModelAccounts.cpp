// The GitHub account (device sign-in, token, disconnecting), publishing the open repository
// and the free AI questions.
#include <cstdio>

#include "Lumvane/ActionSteps.h"
#include "Lumvane/AddressSecrets.h"
#include "Lumvane/Agent/AccountAiRequests.h"
#include "Lumvane/Agent/BranchRemoteRequests.h"
#include "Lumvane/AppModel.h"
#include "Lumvane/Keychain.h"
#include "Lumvane/SettingsKeys.h"

namespace lumvane::app {

namespace {

AgentError keyringRefused() {
    return AgentError{QStringLiteral("INTERNAL"),
                      QStringLiteral("No se pudo guardar la cuenta en el llavero del sistema."),
                      std::nullopt};
}

// The engine forgets its account.
EngineRequest<std::optional<OK>> forgetAccounts() {
    return requests::accountsConfigure(QList<requests::HostingAccount>());
}

}  // namespace

QCoro::Task<CallResult<DeviceCode>> AppModel::githubDeviceStart() {
    co_return co_await agent_->call(requests::accountsGithubDeviceStart());
}

QCoro::Task<CallResult<Done>> AppModel::githubDeviceWait() {
    // Kept so that the code sheet can cancel the wait.
    const QString opId = newRequestId();
    githubLoginOp_ = opId;
    auto login = co_await agent_->call(requests::accountsGithubDeviceWait(), opId);
    CallResult<Done> outcome = Done{};
    if (login.ok()) {
        outcome = co_await saveGitHub(login.value().username, login.value().token);
    } else {
        outcome = login.error();
    }
    githubLoginOp_.reset();
    co_return outcome;
}

void AppModel::cancelGitHubLogin() {
    if (!githubLoginOp_) return;
    // Runs on by itself; the wait then fails with "CANCELLED".
    agent_->cancel(*githubLoginOp_);
}

QCoro::Task<CallResult<Done>> AppModel::githubUseToken(QString token) {
    // A pasted token often brings a line break along.
    const QString trimmed = token.trimmed();
    auto verified = co_await agent_->call(requests::accountsVerify(trimmed));
    if (!verified.ok()) co_return verified.error();
    co_return co_await saveGitHub(verified.value().username, trimmed);
}

QCoro::Task<CallResult<Done>> AppModel::saveGitHub(QString username, QString token) {
    // The token first: a name without its token would claim a connection that was not kept.
    const bool stored = co_await Keychain::save(
        token, Keychain::githubAccount(), Keychain::accountService(), options_.keyringTimeLimit);
    if (!stored) {
        // The engine already took the account at sign-in; it must not keep what the app lost.
        co_await agent_->call(forgetAccounts());
        co_return CallError{keyringRefused()};
    }
    settings_.write(settings_keys::kGithubUsername, username);
    setGithubUser(username);
    co_return Done{};
}

QCoro::Task<void> AppModel::githubDisconnect() {
    const bool removed =
        co_await Keychain::save(QString(), Keychain::githubAccount(), Keychain::accountService(),
                                options_.keyringTimeLimit);
    if (!removed) {
        std::fprintf(stderr, "lumvane: the GitHub token could not be removed from the keyring\n");
    }
    settings_.remove(settings_keys::kGithubUsername);
    setGithubUser(std::nullopt);
    // The engine's answer and any failure are of no use: the account is gone here already.
    co_await agent_->call(forgetAccounts());
}

QCoro::Task<std::optional<PublishInfo>> AppModel::publishInfo() {
    auto info = co_await call(requests::remotePublishInfo());
    if (!info.ok()) co_return std::nullopt;
    co_return std::move(info).value();
}

QCoro::Task<CallResult<PublishResult>> AppModel::publish(QString name, QString description,
                                                         bool isPrivate) {
    // Not through the runner: the publish sheet shows the failure itself.
    setWorking(true);
    // Started outside the co_await: this compiler destroys a capturing lambda that is a
    // temporary of a co_await expression twice.
    auto publishing =
        withProgress(QStringLiteral("Publicando en GitHub"), true,
                     [this, name, description, isPrivate](QString opId) {
                         return call(requests::remotePublish(name, description, isPrivate), opId);
                     });
    auto published = co_await std::move(publishing);
    co_await refresh();
    setWorking(false);
    co_return published;
}

QCoro::Task<std::optional<QString>> AppModel::askAI(QString title,
                                                    EngineRequest<TextResult> request,
                                                    bool aboutRepository) {
    std::optional<QString> answer;
    ActionBody body = [this, title, request, aboutRepository, &answer]() -> QCoro::Task<Outcome> {
        // Started outside the co_await: this compiler destroys a capturing lambda that is a
        // temporary of a co_await expression twice.
        auto asking = withProgress(
            title, false,
            [this, request, aboutRepository, &answer](QString) -> QCoro::Task<Outcome> {
                CallResult<TextResult> reply = TextResult{};
                if (aboutRepository) {
                    reply = co_await call(request);
                } else {
                    reply = co_await agent_->call(request);
                }
                if (!reply.ok()) co_return reply.error();
                answer = std::move(reply).value().text;
                co_return completed();
            });
        co_return co_await std::move(asking);
    };
    co_await perform(false, std::move(body));
    co_return answer;
}

QCoro::Task<std::optional<QString>> AppModel::ask(QString topic) {
    co_return co_await askAI(QStringLiteral("Consultando al asistente"), requests::aiExplain(topic),
                             false);
}

QCoro::Task<std::optional<QString>> AppModel::explainError(AgentError error) {
    // Git's output may hold an address with its password; the AI service never sees it.
    const QString explained = hideAddressSecrets(error.detail.value_or(error.message));
    const QString context = hideAddressSecrets(error.message);
    co_return co_await askAI(QStringLiteral("Consultando al asistente"),
                             requests::aiExplainError(explained, context), false);
}

QCoro::Task<std::optional<QString>> AppModel::explainConflict(QString path) {
    co_return co_await askAI(QStringLiteral("Analizando conflicto"),
                             requests::aiExplainConflict(path), true);
}

}  // namespace lumvane::app
