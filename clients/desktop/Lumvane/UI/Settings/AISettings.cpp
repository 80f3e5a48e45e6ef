/*
 * Builds the AI settings pane and moves its values between the widgets, the settings store and the
 * system keyring. The provider in `provider_` decides which keyring item and model setting are
 * read or written, and the `show…` methods redraw the widgets from that state and from the model.
 * Keyring work and the browser sign-in run as coroutines that can outlive the pane, so they hold
 * it through a QPointer and check it again after waiting. The engine is configured by the model
 * from what is stored, so writes must come before a request to configure.
 */
#include "Lumvane/UI/Settings/AISettings.h"

#include "Lumvane/AppModel.h"
#include "Lumvane/Keychain.h"
#include "Lumvane/UI/Look/BorderedProminentStyle.h"
#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/ScaledButtonStyle.h"
#include "Lumvane/UI/Look/SegmentedPicker.h"
#include "Lumvane/UI/Look/Symbols.h"
#include "Lumvane/UI/Look/TabOrder.h"
#include "Lumvane/UI/Look/TextColor.h"
#include "Lumvane/UI/Parts/ScreenParts.h"
#include "Lumvane/UI/Parts/Spinner.h"
#include "Lumvane/UI/Parts/WebAddress.h"
#include "Lumvane/UI/Settings/PaneParts.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace lumvane::app {
namespace {

// These names are the stored format of the settings; changing one makes values saved under the old
// name unreachable.
constexpr const char* kEnabledKey = "aiEnabled";
constexpr const char* kProviderKey = "aiProvider";
constexpr const char* kBaseUrlKey = "aiBaseURL";

// Each provider keeps its own model name, so switching back and forth loses no saved choice. The
// result owns its bytes: callers use `constData()` within the same expression, and a pointer kept
// longer would dangle.
QByteArray modelKey(AIProvider provider) {
    return QByteArray("aiModel.") + aiProviderText(provider).toUtf8();
}

// The switch has no default label, so a compiler that checks enum switches can point out a new
// provider without a label. The return after it covers values outside the enumerators.
QString pickerLabel(AIProvider provider) {
    switch (provider) {
        case AIProvider::ClaudeCode:
            return QStringLiteral("Claude Code");
        case AIProvider::OpenRouter:
            return QStringLiteral("OpenRouter");
        case AIProvider::OpenAI:
            return QStringLiteral("OpenAI");
        case AIProvider::Custom:
            return QStringLiteral("Compatible");
    }
    return {};
}

// Hint text only: a model field left empty is saved as an empty string, not as the name shown
// here. The custom service has no example to offer, so its hint says that a model is required.
QString modelPlaceholder(AIProvider provider) {
    switch (provider) {
        case AIProvider::ClaudeCode:
            return QStringLiteral("haiku");
        case AIProvider::OpenRouter:
            return QStringLiteral("openai/gpt-5.6-luna");
        case AIProvider::OpenAI:
            return QStringLiteral("gpt-5.6-luna");
        case AIProvider::Custom:
            return QStringLiteral("Obligatorio");
    }
    return {};
}

// A missing setting and a text that names no known provider both give OpenAI. The fallback is not
// written back, so the stored text stays as it was until a provider is picked.
AIProvider storedProvider(const SettingsFile& settings) {
    const auto text = settings.readText(kProviderKey).get();
    return text ? aiProviderFromText(*text).value_or(AIProvider::OpenAI) : AIProvider::OpenAI;
}

// The title serves as both placeholder and accessible name, because these fields have no visible
// label and a placeholder disappears once text is typed. The model field passes an empty title;
// the constructor gives it its name and `showProvider` its placeholder.
QLineEdit* textField(const QString& name, const QString& title, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setPlaceholderText(title);
    field->setAccessibleName(title);
    followScaledFont(field, TextStyle::Body);
    return field;
}

// A free coroutine that takes the model as a parameter: the pointer is copied into the coroutine
// frame, so the work does not depend on the pane still existing.
QCoro::Task<void> configure(AppModel* model) {
    co_await model->configureAIFromKeychain();
}

}  // namespace

// Members are initialised in the order the class declares them, so `openRouter_` must stay
// declared before the three blocks that take it as parent, and `model_` before `provider_`. The
// picker starts as null because its options are built in the body.
AISettings::AISettings(AppModel& model, PlatformServices services, OpenRouterLimits limits,
                       QWidget* parent)
    : QWidget(parent),
      model_(model),
      services_(std::move(services)),
      limits_(limits),
      provider_(storedProvider(model.settings())),
      enabled_(paneSwitch(QStringLiteral("Activar asistente IA"), this)),
      picker_(nullptr),
      claudeInfo_(new QWidget(this)),
      openRouter_(new QWidget(this)),
      connected_(new QWidget(openRouter_)),
      waiting_(new QWidget(openRouter_)),
      idle_(new QWidget(openRouter_)),
      baseUrl_(textField(QStringLiteral("aiBaseURL"),
                         QStringLiteral("URL del servicio (https://…/v1)"), this)),
      key_(textField(QStringLiteral("aiKey"), QStringLiteral("Clave de API"), this)),
      modelField_(textField(QStringLiteral("aiModel"), QString(), this)),
      modelsLink_(new QPushButton(QStringLiteral("Ver modelos disponibles en OpenRouter"), this)),
      claudeHint_(
          paneNote(QStringLiteral("haiku (rápido), sonnet u opus."), TextStyle::Caption1, this)),
      active_(new StatusLine(QStringLiteral("checkmark.circle.fill"), QStringLiteral("IA activa"),
                             lvGreen(), this)),
      inactive_(
          new StatusLine(QStringLiteral("circle"), QStringLiteral("IA inactiva"), QColor(), this)),
      error_(new QLabel(this)) {
    setObjectName(QStringLiteral("aiSettings"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(paneTitle(QStringLiteral("Asistente IA (opcional)"), this));
    column->addWidget(paneNote(
        QStringLiteral("Lumvane funciona igual sin IA. Solo se envía información al proveedor "
                       "cuando pulsas un botón de IA (por ejemplo, «Sugerir con IA» envía los "
                       "cambios preparados). La IA nunca ejecuta operaciones."),
        TextStyle::Callout, this));
    enabled_->setObjectName(QStringLiteral("aiEnabled"));
    // Set before `toggled` is connected further down, so restoring the stored state neither writes
    // the setting again nor configures the engine.
    enabled_->setChecked(model_.settings().readBool(kEnabledKey).get().value_or(false));
    column->addWidget(enabled_);

    QList<PickerOption> options;
    // The value behind each option is the provider's stored text, the same text used in the
    // settings and as the keyring account. The selection handler below turns it back into a
    // provider.
    for (AIProvider provider : kAllAIProviders)
        options.append({pickerLabel(provider), aiProviderText(provider), QString()});
    picker_ = new SegmentedPicker(QStringLiteral("Proveedor"), options, aiProviderText(provider_),
                                  true, this);
    picker_->setObjectName(QStringLiteral("aiProvider"));
    column->addWidget(picker_);

    // Claude Code: whether the program was found; no key.
    claudeInfo_->setObjectName(QStringLiteral("aiClaudeCodeInfo"));
    // The two status lines share this block and `showClaudeCode` shows one of them at a time; the
    // note below them stays in either case.
    auto* claudeLines = new QVBoxLayout(claudeInfo_);
    claudeLines->setContentsMargins(0, 0, 0, 0);
    claudeLines->setSpacing(4);
    claudeFound_ = new StatusLine(QStringLiteral("checkmark.seal.fill"),
                                  QStringLiteral("Usa Claude Code instalado en este equipo"),
                                  lvGreen(), claudeInfo_);
    claudeFound_->setObjectName(QStringLiteral("aiClaudeCodeFound"));
    claudeMissing_ =
        new StatusLine(QStringLiteral("exclamationmark.triangle"),
                       QStringLiteral("No se encuentra Claude Code"), lvOrange(), claudeInfo_);
    claudeMissing_->setObjectName(QStringLiteral("aiClaudeCodeMissing"));
    claudeLines->addWidget(claudeFound_);
    claudeLines->addWidget(claudeMissing_);
    claudeLines->addWidget(paneNote(
        QStringLiteral("No necesita clave: usa la sesión de tu cuenta de Claude y consume de tu "
                       "plan. Lo que pidas se envía a Anthropic. Claude solo genera texto: sin "
                       "herramientas ni acceso a tus archivos. Si instalaste Claude Code en otra "
                       "ruta, indícala en Ajustes › Claude Code."),
        TextStyle::Caption1, claudeInfo_));
    column->addWidget(claudeInfo_);

    // OpenRouter: connected, waiting for the browser, or the sign-in button.
    openRouter_->setObjectName(QStringLiteral("aiOpenRouterAccount"));
    auto* account = new QVBoxLayout(openRouter_);
    account->setContentsMargins(0, 0, 0, 0);
    account->setSpacing(6);
    {
        // This block and the two after it are alternatives in one column: `showAccount` makes
        // exactly one of them visible.
        connected_->setObjectName(QStringLiteral("aiOpenRouterConnected"));
        auto* lines = new QVBoxLayout(connected_);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(4);
        auto* row = new QHBoxLayout;
        row->addWidget(new StatusLine(QStringLiteral("checkmark.seal.fill"),
                                      QStringLiteral("Cuenta de OpenRouter conectada"), lvGreen(),
                                      connected_));
        row->addStretch(1);
        auto* disconnect = new QPushButton(QStringLiteral("Desconectar"), connected_);
        disconnect->setObjectName(QStringLiteral("aiDisconnect"));
        // In a QDialog an auto-default button can be pressed by Enter typed in a text field;
        // turning it off keeps Enter in the key field from triggering an account action. The same
        // holds for the other buttons of the pane.
        disconnect->setAutoDefault(false);
        QObject::connect(disconnect, &QPushButton::clicked, this,
                         &AISettings::disconnectOpenRouter);
        row->addWidget(disconnect);
        lines->addLayout(row);
        // The host is taken from the address the sign-in uses, so the note names the right site
        // when that address is configured differently.
        lines->addWidget(
            paneNote(QStringLiteral("Para revocar la clave por completo, bórrala en ") +
                         QUrl(openrouter::webBase()).host() + QStringLiteral(" › Settings › Keys."),
                     TextStyle::Caption1, connected_));
        account->addWidget(connected_);
    }
    {
        waiting_->setObjectName(QStringLiteral("aiOpenRouterWaiting"));
        auto* row = new QHBoxLayout(waiting_);
        row->setContentsMargins(0, 0, 0, 0);
        auto* spinner = new Spinner(ControlSize::Small, waiting_);
        spinner->setAccessibleName(QStringLiteral("Esperando la autorización en el navegador…"));
        row->addWidget(spinner);
        auto* text =
            new QLabel(QStringLiteral("Esperando la autorización en el navegador…"), waiting_);
        text->setTextFormat(Qt::PlainText);
        followScaledFont(text, TextStyle::Body);
        row->addWidget(text);
        row->addStretch(1);
        auto* cancel = new QPushButton(QStringLiteral("Cancelar"), waiting_);
        cancel->setObjectName(QStringLiteral("aiCancelSignIn"));
        cancel->setAutoDefault(false);
        QObject::connect(cancel, &QPushButton::clicked, this, &AISettings::cancelSignIn);
        row->addWidget(cancel);
        account->addWidget(waiting_);
    }
    {
        idle_->setObjectName(QStringLiteral("aiOpenRouterIdle"));
        auto* lines = new QVBoxLayout(idle_);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(4);
        auto* connect = new QPushButton(QStringLiteral("Conectar con OpenRouter"), idle_);
        connect->setObjectName(QStringLiteral("aiConnect"));
        connect->setAutoDefault(false);
        auto* style = new ScaledButtonStyle(new BorderedProminentStyle(lvBlue()));
        // `QWidget::setStyle` does not take ownership of the style; making the button its parent
        // ties their lifetimes together.
        style->setParent(connect);
        connect->setStyle(style);
        setButtonSymbol(connect, QStringLiteral("person.badge.key"), Qt::white);
        QObject::connect(connect, &QPushButton::clicked, this, &AISettings::connectOpenRouter);
        lines->addWidget(connect, 0, Qt::AlignLeft);
        lines->addWidget(paneNote(
            QStringLiteral("Se abre el navegador para iniciar sesión en OpenRouter y autorizar a "
                           "Lumvane; no hace falta copiar ninguna clave. También puedes pegar una "
                           "clave de API:"),
            TextStyle::Caption1, idle_));
        account->addWidget(idle_);
    }
    column->addWidget(openRouter_);

    baseUrl_->setText(model_.settings().readText(kBaseUrlKey).get().value_or(QString()));
    column->addWidget(baseUrl_);
    key_->setEchoMode(QLineEdit::Password);
    column->addWidget(key_);

    auto* modelRow = new QHBoxLayout;
    auto* modelTitle = new QLabel(QStringLiteral("Modelo"), this);
    followScaledFont(modelTitle, TextStyle::Body);
    modelTitle->setBuddy(modelField_);
    modelRow->addWidget(modelTitle);
    modelField_->setAccessibleName(QStringLiteral("Modelo"));
    modelRow->addWidget(modelField_, 1);
    column->addLayout(modelRow);

    modelsLink_->setObjectName(QStringLiteral("aiModelsLink"));
    modelsLink_->setFlat(true);
    modelsLink_->setAutoDefault(false);
    modelsLink_->setCursor(Qt::PointingHandCursor);
    modelsLink_->setStyleSheet(
        QStringLiteral("QPushButton { border: none; padding: 0; text-align: left; }"));
    followAccentText(modelsLink_, lvBlue());
    followScaledFont(modelsLink_, TextStyle::Caption1);
    QObject::connect(modelsLink_, &QPushButton::clicked, this, [this] {
        openWebAddress(services_, QUrl(openrouter::webBase() + QStringLiteral("/models")));
    });
    column->addWidget(modelsLink_, 0, Qt::AlignLeft);
    claudeHint_->setObjectName(QStringLiteral("aiClaudeCodeHint"));
    column->addWidget(claudeHint_);

    auto* saveRow = new QHBoxLayout;
    auto* saveButton = new QPushButton(QStringLiteral("Guardar"), this);
    saveButton->setObjectName(QStringLiteral("aiSave"));
    saveButton->setAutoDefault(false);
    QObject::connect(saveButton, &QPushButton::clicked, this, &AISettings::save);
    saveRow->addWidget(saveButton);
    active_->setObjectName(QStringLiteral("aiActive"));
    inactive_->setObjectName(QStringLiteral("aiInactive"));
    saveRow->addWidget(active_);
    saveRow->addWidget(inactive_);
    saveRow->addStretch(1);
    column->addLayout(saveRow);

    error_->setObjectName(QStringLiteral("aiError"));
    // QLabel guesses the format by default, so an error message containing markup could be drawn
    // as rich text; plain text shows it literally.
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    followScaledFont(error_, TextStyle::Caption1);
    followAccentText(error_, lvRed());
    column->addWidget(error_);
    column->addWidget(paneNote(
        QStringLiteral("Las claves se guardan en el llavero del sistema, una por proveedor."),
        TextStyle::Caption1, this));

    // Connected only after the widgets hold their stored values, so building the pane does not
    // count as a change by the user.
    QObject::connect(enabled_, &QCheckBox::toggled, this, &AISettings::setEnabled);
    QObject::connect(picker_, &SegmentedPicker::selectionChanged, this,
                     [this](const QVariant& value) {
                         // A value that names no provider is ignored and the current provider
                         // stays.
                         if (auto provider = aiProviderFromText(value.toString()))
                             selectProvider(*provider);
                     });
    // `textEdited` fires for typing but not for `setText`. Each edit is stored at once, untrimmed
    // and without configuring the engine; `saveNow` later writes the trimmed address and does ask
    // for that.
    QObject::connect(baseUrl_, &QLineEdit::textEdited, this,
                     [this](const QString& text) { model_.settings().write(kBaseUrlKey, text); });
    QObject::connect(&model_, &AppModel::aiConfiguredChanged, this, &AISettings::showStatus);
    QObject::connect(&model_, &AppModel::aiConfigErrorChanged, this, &AISettings::showError);
    QObject::connect(&model_, &AppModel::claudeCodeAvailableChanged, this,
                     &AISettings::showClaudeCode);
    // The model's signals report only later changes, so the present state is drawn once by hand.
    // `load` then fills the key and model fields when the keyring answers.
    showProvider();
    showStatus();
    showError();
    showClaudeCode();
    load();
    // The fields are made before the switch and the picker above them.
    chainTabStopsInLayoutOrder(column);
}

// Cancelling here, in the destructor body, matters because `cancelSignIn` redraws the account
// block, and the child widgets still exist at this point.
AISettings::~AISettings() {
    cancelSignIn();
}

// A stored key takes precedence over a sign-in: near its end `runSignIn` sets `openRouterStored_`
// while `signIn_` may still be set, and the pane must already read as connected.
AISettings::AccountState AISettings::accountState() const {
    if (openRouterStored_) return AccountState::Connected;
    if (signIn_) return AccountState::Connecting;
    return AccountState::Idle;
}

void AISettings::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Leaving the pane ends a sign-in; a minimised window does not.
    if (!event->spontaneous()) cancelSignIn();
}

void AISettings::load() {
    startAction([this] { return loadNow(); });
}

// Reads the key from the keyring, then fills both fields together. Claude Code has no key, so it
// skips the keyring and gets an empty key field.
QCoro::Task<void> AISettings::loadNow() {
    const QPointer<AISettings> self(this);
    // Each load takes the next number. If a load for OpenAI holds 5 and the user picks OpenRouter,
    // the new load makes the counter 6; the answer for 5 then no longer matches and is dropped,
    // instead of putting the OpenAI key in the OpenRouter field.
    const quint64 generation = ++loadGeneration_;
    // Copied because the selection can change while the keyring is being read.
    const AIProvider provider = provider_;
    ++pendingWork_;
    QString key;
    if (provider != AIProvider::ClaudeCode) {
        // Named: an awaited call gets no temporaries.
        const QString account = aiProviderText(provider);
        const QString service = Keychain::aiService();
        const std::optional<QString> stored =
            co_await Keychain::read(account, service, model_.keyringTimeLimit());
        // With the pane destroyed, none of its members may be touched, the work counter included.
        if (!self) co_return;
        key = stored.value_or(QString());
    }
    // Counted down before the stale check, so a superseded load also gives back its share and
    // `busy` can return to false.
    --pendingWork_;
    if (generation != loadGeneration_) co_return;
    key_->setText(key);
    modelField_->setText(
        model_.settings().readText(modelKey(provider).constData()).get().value_or(QString()));
    // The field belongs to OpenRouter alone, so loading another provider must not change it.
    if (provider == AIProvider::OpenRouter) openRouterStored_ = !key.isEmpty();
    // An earlier key failure is dropped, since the fields now show what was read afresh. An error
    // held by the model can still appear through `showError`.
    paneError_.reset();
    showAccount();
    showError();
}

void AISettings::save() {
    startAction([this] { return saveNow(); });
}

// Takes everything it needs from the widgets before the first wait, because afterwards the pane
// may be gone or show another provider. Saving an empty key removes the keyring item.
QCoro::Task<void> AISettings::saveNow() {
    const QPointer<AISettings> self(this);
    // Used in place of `model_` after the wait, when reading a member would require the pane to be
    // alive.
    AppModel* model = &model_;
    const AIProvider provider = provider_;
    const QString key = key_->text().trimmed();
    const QString aiModel = trimSpacesAndTabs(modelField_->text());
    const QString baseUrl = trimSpacesAndTabs(baseUrl_->text());
    // `setText` does not emit `textEdited`, so the trimmed address reaches the settings only
    // through the explicit write below.
    baseUrl_->setText(baseUrl);
    paneError_.reset();
    ++pendingWork_;
    // Claude Code saves no key, so it counts as stored and raises no key error.
    bool stored = true;
    if (provider != AIProvider::ClaudeCode) {
        const QString account = aiProviderText(provider);
        const QString service = Keychain::aiService();
        stored = co_await Keychain::save(key, account, service, model->keyringTimeLimit(),
                                         whenAnsweredLate(self, model, provider, key));
    }
    // Model and address are written even if the key was not stored or the pane has closed, so the
    // user's other changes are kept. Both writes come before the request to configure, which works
    // from stored values.
    model->settings().write(modelKey(provider).constData(), aiModel);
    model->settings().write(kBaseUrlKey, baseUrl);
    // Not awaited: `busy` can turn false before the engine has been configured, and the outcome
    // arrives through the model's signals.
    startAction([model] { return configure(model); });
    if (!self) co_return;
    --pendingWork_;
    // A key the keyring did not take is never shown as stored; the old one stays.
    if (!stored) paneError_ = kKeyNotStoredText;
    // A successful save of an empty key is a removal, so it gives false and the sign-in button
    // comes back.
    if (provider == AIProvider::OpenRouter) openRouterStored_ = stored && !key.isEmpty();
    showAccount();
    showError();
}

void AISettings::reconfigure() {
    AppModel* model = &model_;
    startAction([model] { return configure(model); });
}

// Acts on the item of the selected provider, so OpenRouter must be selected; its button is visible
// only then. The pane shows the account as disconnected at once, before the keyring has answered.
void AISettings::disconnectOpenRouter() {
    key_->clear();
    openRouterStored_ = false;
    showAccount();
    AppModel* model = &model_;
    const QString account = aiProviderText(provider_);
    const QPointer<AISettings> self(this);
    ++pendingWork_;
    const AIProvider provider = provider_;
    // Captures copies and no `this`, because the removal must finish and the engine be configured
    // even if the pane closes meanwhile.
    startAction([model, account, self, provider]() -> QCoro::Task<void> {
        const QString none;
        const QString service = Keychain::aiService();
        // The empty text is both the value to save, meaning removal, and the one a late re-read
        // compares with.
        co_await Keychain::save(none, account, service, model->keyringTimeLimit(),
                                whenAnsweredLate(self, model, provider, none));
        if (self) --self->pendingWork_;
        co_await model->configureAIFromKeychain();
    });
}

// A second request during a sign-in is ignored, so at most one is tracked by `signIn_`.
void AISettings::connectOpenRouter() {
    if (signIn_) return;
    paneError_.reset();
    // Created without a parent, so closing the pane does not delete it while `runSignIn` is
    // waiting on it; `runSignIn` disposes of it.
    auto* auth = new OpenRouterAuth(openrouter::webBase(), limits_);
    signIn_ = auth;
    showAccount();
    showError();
    const QPointer<AISettings> self(this);
    AppModel* model = &model_;
    const PlatformServices services = services_;
    startAction([self, model, services, auth] { return runSignIn(self, model, services, auth); });
}

// Static, with the pane as a QPointer, so it can resume after the pane is gone. It waits for the
// browser, stores the key, switches AI on and configures the engine; the steps that touch the pane
// are each guarded.
QCoro::Task<void> AISettings::runSignIn(QPointer<AISettings> pane, AppModel* model,
                                        PlatformServices services, OpenRouterAuth* auth) {
    // Named: an awaited call gets no temporaries.
    const std::function<void(const QUrl&)> open = [services](const QUrl& address) {
        openWebAddress(services, address);
    };
    const auto result = co_await auth->connect(open);
    // Deferred deletion leaves the object alive until control is back in the event loop, in case
    // one of its own calls is still on the stack.
    auth->deleteLater();
    if (!result) {
        if (!pane) co_return;
        // The user may have cancelled this sign-in and started another; comparing with `auth`
        // keeps the old one from clearing the newer.
        if (pane->signIn_ == auth) pane->signIn_ = nullptr;
        // A cancelled sign-in leaves no message.
        if (!result.error().cancelled) pane->paneError_ = result.error().message;
        pane->showAccount();
        pane->showError();
        co_return;
    }
    const QString key = result.value();
    // Once a key has arrived it is stored even if the pane has closed; from here the pane affects
    // only what is displayed.
    if (pane) ++pane->pendingWork_;
    const QString account = aiProviderText(AIProvider::OpenRouter);
    const QString service = Keychain::aiService();
    const bool stored =
        co_await Keychain::save(key, account, service, model->keyringTimeLimit(),
                                whenAnsweredLate(pane, model, AIProvider::OpenRouter, key));
    if (pane) --pane->pendingWork_;
    if (!stored) {
        // Nothing is switched on for a key the keyring does not hold.
        if (!pane) co_return;
        if (pane->signIn_ == auth) pane->signIn_ = nullptr;
        pane->paneError_ = kKeyNotStoredText;
        pane->showAccount();
        pane->showError();
        co_return;
    }
    // Must be read before the write below, which would make it true in every case.
    const bool wasEnabled = model->settings().readBool(kEnabledKey).get().value_or(false);
    model->settings().write(kEnabledKey, true);
    if (pane) {
        // The key field is shared by all providers, so it is filled only if OpenRouter is still
        // selected.
        if (pane->provider_ == AIProvider::OpenRouter) pane->key_->setText(key);
        pane->openRouterStored_ = true;
        // Without the blocker, ticking the box would run `setEnabled`, which writes the setting
        // and configures the engine; both are handled here directly.
        const QSignalBlocker quiet(pane->enabled_);
        pane->enabled_->setChecked(true);
        pane->showAccount();
    }
    // Switching AI on reconfigures by itself, as the switch does; the sign-in awaits its own.
    if (!wasEnabled) startAction([model] { return configure(model); });
    // A second stretch of counted work, so `busy` also covers the awaited configuration. The pane
    // is checked again afterwards before counting down.
    if (pane) ++pane->pendingWork_;
    co_await model->configureAIFromKeychain();
    if (!pane) co_return;
    --pane->pendingWork_;
    // The browser has had the focus during the sign-in. The callback is optional, hence the test
    // before the call.
    if (services.bringToFront) services.bringToFront(pane->window());
    if (pane->signIn_ == auth) pane->signIn_ = nullptr;
    pane->showAccount();
}

// The callback holds everything by value, as it may run long after the save that created it has
// returned and the pane has closed.
std::function<void()> AISettings::whenAnsweredLate(QPointer<AISettings> pane, AppModel* model,
                                                   AIProvider provider, QString attempted) {
    return [pane, model, provider, attempted] {
        startAction([=] { return readAgain(pane, model, provider, attempted); });
    };
}

QCoro::Task<void> AISettings::readAgain(QPointer<AISettings> pane, AppModel* model,
                                        AIProvider provider, QString attempted) {
    // Shared by the prompt and the late answer, so both end alike: the pane, if still there, shows
    // what is kept, and the engine is configured in either case.
    const auto settle = [pane, model, provider, attempted](const Keychain::Answer& answer) {
        if (pane) pane->showKept(provider, attempted, answer);
        startAction([model] { return configure(model); });
    };
    // Named: an awaited call gets no temporaries.
    const QString account = aiProviderText(provider);
    const QString service = Keychain::aiService();
    const Keychain::Answer answer =
        co_await Keychain::lookUp(account, service, model->keyringTimeLimit(), settle);
    // Unanswered in time: `settle` runs with the answer should it come.
    if (answer.answered) settle(answer);
}

// Compares what the keyring holds with what was attempted. After a removal, a missing item reads
// as empty text, which equals the empty attempt, so the error clears. If "new" was attempted but
// "old" is found, the failure text stays, and for OpenRouter the account still counts as connected
// because a non-empty key exists.
void AISettings::showKept(AIProvider provider, const QString& attempted,
                          const Keychain::Answer& answer) {
    // Without an answer nothing is known about the item, so the display is left as it is.
    if (!answer.answered) return;
    const bool kept = answer.value.value_or(QString()) == attempted;
    paneError_ = kept ? std::nullopt : std::optional<QString>(kKeyNotStoredText);
    if (provider == AIProvider::OpenRouter)
        openRouterStored_ = answer.value && !answer.value->isEmpty();
    showAccount();
    showError();
}

void AISettings::cancelSignIn() {
    if (!signIn_) return;
    OpenRouterAuth* auth = signIn_;
    // Cleared before `cancel` is called, so if that resumes `runSignIn` straight away, it finds
    // the sign-in already detached. The object is not deleted here, since `runSignIn` still uses
    // it.
    signIn_ = nullptr;
    auth->cancel();
    showAccount();
}

// Picking the current provider again does nothing, which spares unsaved text: `load` replaces the
// key and model fields. The provider is written before `reconfigure`, which works from the stored
// settings.
void AISettings::selectProvider(AIProvider provider) {
    if (provider == provider_) return;
    provider_ = provider;
    model_.settings().write(kProviderKey, aiProviderText(provider));
    showProvider();
    load();
    reconfigure();
}

// Reached through the switch only; `runSignIn` blocks that signal and does its own write.
void AISettings::setEnabled(bool enabled) {
    model_.settings().write(kEnabledKey, enabled);
    reconfigure();
}

void AISettings::showProvider() {
    {
        // The selection is set by the program here, so it must not come back through the picker's
        // signal as a user's choice.
        const QSignalBlocker quiet(picker_);
        picker_->setSelection(aiProviderText(provider_));
    }
    claudeInfo_->setVisible(provider_ == AIProvider::ClaudeCode);
    openRouter_->setVisible(provider_ == AIProvider::OpenRouter);
    baseUrl_->setVisible(provider_ == AIProvider::Custom);
    modelField_->setPlaceholderText(modelPlaceholder(provider_));
    modelsLink_->setVisible(provider_ == AIProvider::OpenRouter);
    claudeHint_->setVisible(provider_ == AIProvider::ClaudeCode);
    // The visibility of the key field depends on the provider as well as the account state, so it
    // is updated there.
    showAccount();
}

void AISettings::showAccount() {
    const AccountState state = accountState();
    connected_->setVisible(state == AccountState::Connected);
    waiting_->setVisible(state == AccountState::Connecting);
    idle_->setVisible(state == AccountState::Idle);
    // With OpenRouter the key can be typed only while idle; when connected or waiting for the
    // browser the field is hidden. OpenAI and the custom service show it regardless of the
    // OpenRouter account, and Claude Code never does.
    key_->setVisible(provider_ == AIProvider::OpenAI || provider_ == AIProvider::Custom ||
                     (provider_ == AIProvider::OpenRouter && state == AccountState::Idle));
}

// Follows what the model reports, not the switch, so AI can be switched on and still be shown as
// inactive.
void AISettings::showStatus() {
    active_->setVisible(model_.aiConfigured());
    inactive_->setVisible(!model_.aiConfigured());
}

// The pane's own error, about the keyring or sign-in, hides the model's configuration error; once
// `paneError_` is reset the model's shows again. An empty message hides the label, so it takes no
// room in the layout.
void AISettings::showError() {
    const std::optional<QString> message = paneError_ ? paneError_ : model_.aiConfigError();
    error_->setText(message.value_or(QString()));
    error_->setAccessibleName(message.value_or(QString()));
    error_->setVisible(message.has_value() && !message->isEmpty());
}

void AISettings::showClaudeCode() {
    claudeFound_->setVisible(model_.claudeCodeAvailable());
    claudeMissing_->setVisible(!model_.claudeCodeAvailable());
}

}  // namespace lumvane::app
