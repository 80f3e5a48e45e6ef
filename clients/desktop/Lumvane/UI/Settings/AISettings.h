// The "IA" pane: the optional AI assistant on or off, the provider, its model, service address
// and API key (kept only in the system keyring, one item per provider), the OpenRouter sign-in,
// and whether the engine accepted what was saved.
//
// The pane never talks to the engine: it writes the settings and keyring items and asks the
// model to configure the engine from them.
#pragma once

#include "Lumvane/Agent/OpenRouterAuth.h"
#include "Lumvane/Keychain.h"
#include "Lumvane/ModelTypes.h"
#include "Lumvane/UI/Parts/PlatformServices.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace lumvane::app {

class AppModel;
class SegmentedPicker;

// The text shown when the keyring could not keep a key.
inline const QString kKeyNotStoredText =
    QStringLiteral("No se pudo guardar la clave en el llavero del sistema.");

class AISettings : public QWidget {
    Q_OBJECT

  public:
    // `limits` bound the OpenRouter sign-in; its provider's address comes from the
    // environment.
    AISettings(AppModel& model, PlatformServices services, OpenRouterLimits limits = {},
               QWidget* parent = nullptr);
    ~AISettings() override;

    AIProvider provider() const { return provider_; }
    // The OpenRouter block's state.
    enum class AccountState { Idle, Connecting, Connected };
    AccountState accountState() const;
    // Set while the keyring work of `load`, `save` or a sign-in is under way.
    bool busy() const { return pendingWork_ > 0; }
    OpenRouterAuth* signIn() const { return signIn_; }

    // Fills the key and model fields for the selected provider (the key from the keyring).
    void load();
    // "Guardar": the key into the keyring, the model and the address into the settings, then
    // the engine again.
    void save();
    // The engine configured again from the stored settings; not awaited.
    void reconfigure();
    // Starts the OpenRouter sign-in.
    void connectOpenRouter();
    // "Desconectar": the OpenRouter key removed from the keyring.
    void disconnectOpenRouter();
    // Ends a sign-in under way; it leaves no message.
    void cancelSignIn();

  protected:
    void hideEvent(QHideEvent* event) override;

  private:
    QCoro::Task<void> loadNow();
    QCoro::Task<void> saveNow();
    static QCoro::Task<void> runSignIn(QPointer<AISettings> pane, AppModel* model,
                                       PlatformServices services, OpenRouterAuth* auth);
    // What to do once a keyring write that ran out of time (`attempted`, empty for a removal)
    // ends after all: the failure shown at the time may be untrue, so the item is read again.
    static std::function<void()> whenAnsweredLate(QPointer<AISettings> pane, AppModel* model,
                                                  AIProvider provider, QString attempted);
    // Reads the item again; the pane then says what the keyring holds, and the engine is
    // configured from it.
    static QCoro::Task<void> readAgain(QPointer<AISettings> pane, AppModel* model,
                                       AIProvider provider, QString attempted);
    void showKept(AIProvider provider, const QString& attempted, const Keychain::Answer& answer);
    void selectProvider(AIProvider provider);
    void setEnabled(bool enabled);
    void showProvider();
    void showAccount();
    void showStatus();
    void showError();
    void showClaudeCode();

    AppModel& model_;
    PlatformServices services_;
    OpenRouterLimits limits_;
    AIProvider provider_;
    // Whether the keyring holds a non-empty OpenRouter key, as last read or written here.
    bool openRouterStored_ = false;
    std::optional<QString> paneError_;
    QPointer<OpenRouterAuth> signIn_;
    int pendingWork_ = 0;
    // Ends loads that a newer selection has made stale.
    quint64 loadGeneration_ = 0;

    QCheckBox* enabled_;
    SegmentedPicker* picker_;
    QWidget* claudeInfo_;
    QWidget* claudeFound_;
    QWidget* claudeMissing_;
    QWidget* openRouter_;
    QWidget* connected_;
    QWidget* waiting_;
    QWidget* idle_;
    QLineEdit* baseUrl_;
    QLineEdit* key_;
    QLineEdit* modelField_;
    QPushButton* modelsLink_;
    QLabel* claudeHint_;
    QWidget* active_;
    QWidget* inactive_;
    QLabel* error_;
};

}  // namespace lumvane::app
