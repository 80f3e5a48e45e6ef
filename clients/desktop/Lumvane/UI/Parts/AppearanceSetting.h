// The "appearance" setting ("system", "light" or "dark"), kept in the settings file and
// observed: the app entry repaints every window when it changes.
#pragma once

#include <QObject>
#include <QString>

namespace lumvane::app {

class AppearanceSetting : public QObject {
    Q_OBJECT

  public:
    // The app's instance, reading the settings file of the current environment.
    static AppearanceSetting& shared();

    // The stored text; "system" when absent or not a text.
    QString value() const;
    // Writes the value and notifies when it differs from the stored one.
    void setValue(const QString& value);

  signals:
    void changed(const QString& value);

  private:
    AppearanceSetting() = default;
};

}  // namespace lumvane::app
