// The "General" pane: starting Lumvane with the desktop session and remembering recent
// repositories.
#pragma once

#include "Lumvane/UI/Settings/Autostart.h"

#include <QWidget>

class QCheckBox;

namespace lumvane::app {

class AppModel;

class GeneralSettings : public QWidget {
    Q_OBJECT

  public:
    GeneralSettings(AppModel& model, AutostartEntry autostart, QWidget* parent = nullptr);

    QCheckBox* launchAtLogin() const { return launchAtLogin_; }
    QCheckBox* rememberRecents() const { return rememberRecents_; }

  private:
    void changeLaunchAtLogin(bool on);
    void changeRememberRecents(bool on);

    AppModel& model_;
    AutostartEntry autostart_;
    QCheckBox* launchAtLogin_;
    QCheckBox* rememberRecents_;
};

}  // namespace lumvane::app
