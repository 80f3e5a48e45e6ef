#include "Lumvane/Agent/AccountAiRequests.h"
#include "Lumvane/Agent/RepositoryRequests.h"
#include "Lumvane/AppModel.h"
#include "Lumvane/Keychain.h"
#include "Lumvane/SettingsKeys.h"

namespace lumvane::app {

namespace {

// The stored provider; no text, or one of no provider, means OpenAI.
AIProvider storedProvider(const SettingsFile& settings) {
    const auto text = settings.readText(settings_keys::kAiProvider).get();
    return text ? aiProviderFromText(*text).value_or(AIProvider::OpenAI) : AIProvider::OpenAI;
}

EngineRequest<OK> aiConfigureFromSettings(const SettingsFile& settings, AIProvider provider,
                                          const QString& key) {
    const QString providerText = aiProviderText(provider);
    const QByteArray modelKey = QByteArray(settings_keys::kAiModelPrefix) + providerText.toUtf8();
    const QString model = settings.readText(modelKey.constData()).get().value_or(QString());
    std::optional<QString> baseUrl;
    if (provider == AIProvider::Custom)
        baseUrl = settings.readText(settings_keys::kAiBaseUrl).get().value_or(QString());
    return requests::aiConfigure(providerText, key, model, baseUrl);
}

EngineRequest<std::optional<OK>> githubAccount(const QString& username, const QString& token) {
    return requests::accountsConfigure({requests::HostingAccount{
        QStringLiteral("github"), QString::fromLatin1(kGitHubHost), username, token}});
}

EngineRequest<std::optional<OK>> noAccounts() {
    return requests::accountsConfigure({});
}

}  // namespace

QCoro::Task<void> AppModel::start() {
    const bool launchedBefore = engineProcess_ > 0;
    const quint64 before = engineProcess_;
    if (auto failure = installHandlersAndLaunch()) {
        setStartupError(failure->description);
        co_return;
    }
    // A new engine after one that stopped (a retry) holds none of its chats.
    const bool relaunched = launchedBefore && engineProcess_ != before;
    if (relaunched) claude_->agentRestarted();

    auto greeting = co_await agent_->callWithin(requests::agentHello(), options_.greetingTimeLimit);
    if (!greeting.ok()) {
        // An engine that does not even greet is of no use: it is ended, so that a retry starts
        // a new one.
        const AgentError* refusal = asAgentError(greeting.error());
        if (refusal && refusal->kind == AgentError::noAnswer().kind) {
            agent_->stop();
            setStartupError(QStringLiteral("El motor de Lumvane no respondió al iniciarse."));
        } else {
            setStartupError(describe(greeting.error()));
        }
        co_return;
    }
    setHello(std::move(greeting).value());
    // The error is shown, yet the rest is still configured and loaded; it is never cleared here.
    if (hello_ && !hello_->git.available) setStartupError(hello_->git.error.value_or(QString()));

    // A second start must not end the chats of an engine that already has the path.
    co_await configureClaude(PathSending::UnlessAccepted);
    // The recent list never waits on the keyring: it goes out just before the first keyring
    // call, or after the configuration when that needs none.
    std::optional<QCoro::Task<void>> recents;
    const BeforeKeyring loadRecentsFirst = [this, &recents] {
        if (!recents) recents.emplace(loadRecents());
    };
    co_await configureAIFromKeychain(PathSending::UnlessAccepted, loadRecentsFirst);
    co_await configureAccounts(loadRecentsFirst);
    if (!recents) recents.emplace(loadRecents());
    co_await std::move(*recents);
    // The open repository is read from the new engine, as after an automatic restart.
    if (relaunched) co_await refresh();
}

void AppModel::launchEngine() {
    // A launch failure is left to `start`, which tries again and shows why.
    installHandlersAndLaunch();
}

std::optional<LocalError> AppModel::installHandlersAndLaunch() {
    installEngineHandlers();
    const bool wasRunning = agent_->isRunning();
    if (auto failure = agent_->start()) return failure;
    if (!wasRunning) engineProcessChanged();
    return std::nullopt;
}

void AppModel::installEngineHandlers() {
    // The client calls back from its own event handling; each callback only queues a task on
    // the model's thread, which does nothing once the model is gone.
    const QPointer<AppModel> self(this);
    agent_->setOnProgress([self](const OperationProgress& progress) {
        if (!self) return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, progress] {
                if (self) self->engineProgressed(progress);
            },
            Qt::QueuedConnection);
    });
    agent_->setOnRestart([self] {
        if (!self) return;
        QMetaObject::invokeMethod(
            self.data(), [self] { reconfigureRelaunchedEngine(self); }, Qt::QueuedConnection);
    });
    // No engine runs any more and none will by itself: the window says why and offers a retry.
    agent_->setOnStopped([self](const QString& reason) {
        if (!self) return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, reason] {
                if (self) self->setStartupError(reason);
            },
            Qt::QueuedConnection);
    });
}

void AppModel::engineProgressed(const OperationProgress& progress) {
    if (!progress_ || progress_->opId != progress.operationId) return;
    updateProgress(progress.stage, progress.percent);
}

QCoro::Task<void> AppModel::reconfigureRelaunchedEngine(QPointer<AppModel> model) {
    if (!model) co_return;
    model->engineProcessChanged();
    // The chats ended with the engine; the one shown comes back from its session.
    const bool chatsLost = !model->claude_->chats().isEmpty();
    std::optional<std::pair<QString, QString>> shown;  // its id and repository
    std::optional<QString> session;
    if (model->codeChatId_) {
        if (const ClaudeChat* chat = model->claude_->chats().value(*model->codeChatId_)) {
            shown.emplace(chat->id(), chat->repoId());
            session = chat->state().sessionId;
        }
    }
    model->claude_->agentRestarted();
    co_await model->configureAIFromKeychain();
    if (!model) co_return;
    co_await model->configureAccounts();
    if (!model) co_return;
    co_await model->configureClaude();
    if (!model) co_return;
    if (chatsLost) {
        co_await model->reopenAfterEngineStop(shown, session);
        if (!model) co_return;
    }
    co_await model->refresh();
}

QCoro::Task<void> AppModel::reopenAfterEngineStop(std::optional<std::pair<QString, QString>> shown,
                                                  std::optional<QString> session) {
    const QPointer<AppModel> self(this);
    const QString stopped =
        QStringLiteral("El motor de Lumvane se detuvo y se ha vuelto a iniciar.");
    if (!shown) {
        setError(AgentError{QStringLiteral("ENGINE_STOPPED"),
                            stopped + QStringLiteral(" Los chats abiertos se cerraron; puedes "
                                                     "retomarlos en «Anteriores»."),
                            std::nullopt});
        co_return;
    }
    bool reopened = false;
    if (claudeEnabled_ && session) {
        const QString repoId = shown->second;
        const std::optional<QString> sessionId = session;
        auto chat = co_await claude_->open(repoId, sessionId);
        if (!self) co_return;
        // Unless the user chose another chat meanwhile, the reopened one takes its place.
        if (chat.ok() && codeChatId_ == shown->first) {
            setCodeChatId(chat.value()->id());
            reopened = true;
        }
    }
    setError(
        AgentError{QStringLiteral("ENGINE_STOPPED"),
                   stopped + (reopened ? QStringLiteral(" El chat se abrió de nuevo desde su "
                                                        "sesión; lo que faltaba de la "
                                                        "respuesta se perdió.")
                                       : QStringLiteral(" No se pudo volver a abrir el chat.")),
                   std::nullopt});
}

void AppModel::engineProcessChanged() {
    ++engineProcess_;
    acceptedClaudePath_.reset();
    sendingClaudePath_.reset();
}

QCoro::Task<void> AppModel::configureClaude() {
    co_await configureClaude(PathSending::Always);
}

QCoro::Task<void> AppModel::configureClaude(PathSending sending) {
    if (claudeEnabled_) co_await sendClaudePath(sending);
}

QCoro::Task<void> AppModel::sendClaudePath(PathSending sending) {
    const QString path = claudePath_;
    if (sending == PathSending::UnlessAccepted &&
        (acceptedClaudePath_ == path || sendingClaudePath_ == path))
        co_return;
    const quint64 process = engineProcess_;
    sendingClaudePath_ = path;
    // The empty path lets the engine find the program itself. A failure is not shown.
    std::optional<QString> given;
    if (!path.isEmpty()) given = path;
    auto sent = co_await claude_->setPath(std::move(given));
    if (process != engineProcess_) co_return;
    if (sendingClaudePath_ == path) sendingClaudePath_.reset();
    if (sent.ok()) acceptedClaudePath_ = path;
}

QCoro::Task<void> AppModel::configureAIFromKeychain() {
    const BeforeKeyring nothing;
    co_await configureAIFromKeychain(PathSending::Always, nothing);
}

QCoro::Task<void> AppModel::configureAIFromKeychain(PathSending sending,
                                                    BeforeKeyring beforeKeyring) {
    // The engine's own AI provider uses the program the user chose, even with the assistant
    // screens switched off.
    if (!claudeEnabled_ && !claudePath_.isEmpty()) co_await sendClaudePath(sending);

    auto status = co_await agent_->call(requests::aiStatus());
    setClaudeCodeAvailable(status.ok() && status.value() &&
                           status.value()->claudeCodeAvailable.value_or(false));

    // First run: the assistant found and nothing chosen yet makes it the AI provider.
    if (claudeCodeAvailable_ && !settings_.contains(settings_keys::kAiProvider) &&
        !settings_.contains(settings_keys::kAiEnabled)) {
        settings_.write(settings_keys::kAiProvider, aiProviderText(AIProvider::ClaudeCode));
        settings_.write(settings_keys::kAiEnabled, true);
    }

    const AIProvider provider = storedProvider(settings_);
    const bool enabled = settings_.readBool(settings_keys::kAiEnabled).get().value_or(false);
    // With the AI switched off the key would go unused: the keyring is not woken for it.
    QString key;
    if (enabled && provider != AIProvider::ClaudeCode) {
        const QString account = aiProviderText(provider);
        const QString service = Keychain::aiService();
        if (beforeKeyring) beforeKeyring();
        const std::optional<QString> stored =
            co_await Keychain::read(account, service, options_.keyringTimeLimit);
        if (stored) key = *stored;
    }
    if (enabled && (provider == AIProvider::ClaudeCode || !key.isEmpty())) {
        auto configured = co_await agent_->call(aiConfigureFromSettings(settings_, provider, key));
        if (configured.ok()) {
            setAiConfigured(configured.value().ok);
            setAiConfigError(std::nullopt);
        } else {
            setAiConfigured(false);
            setAiConfigError(describe(configured.error()));
        }
        co_return;
    }
    co_await agent_->call(requests::aiClear());
    setAiConfigured(false);
    setAiConfigError(std::nullopt);
}

QCoro::Task<void> AppModel::configureAccounts() {
    const BeforeKeyring nothing;
    co_await configureAccounts(nothing);
}

QCoro::Task<void> AppModel::configureAccounts(BeforeKeyring beforeKeyring) {
    const QString username =
        settings_.readText(settings_keys::kGithubUsername).get().value_or(QString());
    QString token;
    if (!username.isEmpty()) {
        const QString account = Keychain::githubAccount();
        const QString service = Keychain::accountService();
        if (beforeKeyring) beforeKeyring();
        const std::optional<QString> stored =
            co_await Keychain::read(account, service, options_.keyringTimeLimit);
        if (stored) token = *stored;
    }
    if (!username.isEmpty() && !token.isEmpty()) {
        auto reply = co_await agent_->call(githubAccount(username, token));
        std::optional<QString> user;
        if (reply.ok() && reply.value() && reply.value()->ok) user = username;
        setGithubUser(std::move(user));
        co_return;
    }
    // An empty list makes the engine forget any account it holds.
    setGithubUser(std::nullopt);
    co_await agent_->call(noAccounts());
}

QCoro::Task<void> AppModel::setClaudeEnabled(bool on) {
    setClaudeEnabledValue(on);
    if (on) {
        co_await configureClaude();
        co_return;
    }
    QList<QPointer<ClaudeChat>> open;
    for (ClaudeChat* chat : claude_->chats()) open.append(chat);
    for (const QPointer<ClaudeChat>& chat : open) {
        // A failure leaves that chat open and goes on with the next.
        if (chat) co_await claude_->close(chat);
    }
    if (screen_ == Screen::Code) setScreen(Screen::Home);
}

}  // namespace lumvane::app
