// The one app-wide text-size factor, chosen among five steps and kept in the
// settings file under "textScale".
#pragma once

#include <QObject>
#include <QString>

#include <array>
#include <memory>

namespace lumvane::app {

class SettingsFile;

// Where the factor is kept. A missing or unreadable value reads as 0.
class TextScaleStore {
  public:
    virtual ~TextScaleStore() = default;
    virtual double read() const = 0;
    virtual void write(double factor) = 0;
};

// The factor in the app's settings file, under "textScale"; a value of another
// JSON type reads as missing.
class SettingsTextScaleStore : public TextScaleStore {
  public:
    // The settings file of the current environment.
    SettingsTextScaleStore();
    explicit SettingsTextScaleStore(const QString& settingsPath);
    ~SettingsTextScaleStore() override;

    double read() const override;
    void write(double factor) override;

  private:
    std::unique_ptr<SettingsFile> file_;
};

class TextScale : public QObject {
    Q_OBJECT
    Q_PROPERTY(double factor READ factor WRITE setFactor NOTIFY factorChanged)

  public:
    struct Step {
        QString label;
        double factor;
    };

    // Starts from the stored value when it is exactly one of the steps' factors,
    // else from 1.0; nothing is written back.
    explicit TextScale(std::shared_ptr<TextScaleStore> store, QObject* parent = nullptr);

    // The app's instance, made on first use from the store given to useStore,
    // else from the settings file.
    static TextScale& shared();
    // The store the shared instance reads at its first use; call before it.
    static void useStore(std::shared_ptr<TextScaleStore> store);

    static const std::array<Step, 5>& steps();
    // The first step whose factor equals `factor` exactly, else step 1.
    static int stepIndex(double factor);

    double factor() const { return factor_; }
    // Every assignment writes the store; only a change notifies.
    void setFactor(double factor);

    // From factor 1.3 up controls take the large size.
    bool largeControls() const { return factor_ >= 1.3; }

  signals:
    void factorChanged(double factor);

  private:
    std::shared_ptr<TextScaleStore> store_;
    double factor_ = 1.0;
};

}  // namespace lumvane::app
