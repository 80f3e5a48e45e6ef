/*
 * Offers two switches that act as soon as they are toggled. The first creates or removes the
 * autostart entry and goes back to the entry's real state if that fails, with the error passed to
 * the model. The second stores a setting and then starts the matching action on the list of recent
 * repositories.
 */
#include "Lumvane/UI/Settings/GeneralSettings.h"

#include "Lumvane/AppModel.h"
#include "Lumvane/UI/Parts/ScreenParts.h"
#include "Lumvane/UI/Settings/PaneParts.h"

#include <QCheckBox>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace lumvane::app {
namespace {

// Both the read in the constructor and the write in changeRememberRecents use this key; a new name
// would leave the stored choice unread.
constexpr const char* kRememberRecentsKey = "rememberRecents";

}  // namespace

GeneralSettings::GeneralSettings(AppModel& model, AutostartEntry autostart, QWidget* parent)
    : QWidget(parent),
      model_(model),
      autostart_(std::move(autostart)),
      launchAtLogin_(paneSwitch(QStringLiteral("Iniciar Lumvane con el sistema"), this)),
      rememberRecents_(paneSwitch(QStringLiteral("Recordar repositorios recientes"), this)) {
    setObjectName(QStringLiteral("generalSettings"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(paneTitle(QStringLiteral("General"), this));
    launchAtLogin_->setObjectName(QStringLiteral("launchAtLogin"));
    launchAtLogin_->setChecked(autostart_.enabled());
    column->addWidget(launchAtLogin_);
    column->addWidget(paneDivider(this));
    rememberRecents_->setObjectName(QStringLiteral("rememberRecents"));
    // When the settings hold no value for the key, the switch starts on.
    rememberRecents_->setChecked(
        model_.settings().readBool(kRememberRecentsKey).get().value_or(true));
    column->addWidget(rememberRecents_);
    column->addWidget(paneNote(
        QStringLiteral(
            "Al desactivarlo se borra la lista de repositorios recientes (no los repositorios)."),
        TextStyle::Caption1, this));
    // Only the user's changes act: the initial values are set before these connections.
    connect(launchAtLogin_, &QCheckBox::toggled, this, &GeneralSettings::changeLaunchAtLogin);
    connect(rememberRecents_, &QCheckBox::toggled, this, &GeneralSettings::changeRememberRecents);
}

void GeneralSettings::changeLaunchAtLogin(bool on) {
    const std::optional<QString> failure = autostart_.setEnabled(on);
    if (!failure) return;
    model_.setError(AgentError{
        QStringLiteral("INTERNAL"),
        QStringLiteral("No se pudo cambiar el inicio automático: ") + *failure, std::nullopt});
    // Back to the entry's real state without acting again: one failure, one alert.
    const QSignalBlocker quiet(launchAtLogin_);
    // The state is read back from the file and not just inverted: if removing the entry fails, the
    // file is still there and the switch returns to on.
    launchAtLogin_->setChecked(autostart_.enabled());
}

// Stores the choice first, then acts on the list: on loads the recents, off forgets them all. The
// actions capture the model and not the pane, so they do not rely on this widget staying alive.
void GeneralSettings::changeRememberRecents(bool on) {
    model_.settings().write(kRememberRecentsKey, on);
    AppModel* model = &model_;
    if (on) {
        startAction([model] { return model->loadRecents(); });
    } else {
        startAction([model] { return model->forgetAllRecents(); });
    }
}

}  // namespace lumvane::app
