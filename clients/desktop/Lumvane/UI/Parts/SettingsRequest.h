// A one-shot request for the section the settings screen opens on: a button that leads to the
// settings for one purpose ("Ir a Ajustes" for the AI) asks for its section, and the settings
// screen takes the request when it is built. The request hangs on the model as a small child
// object, so every window and screen of that model sees the same one.
#pragma once

#include <QString>

#include <optional>

namespace lumvane::app {

class AppModel;

// Leaves the request for the next settings screen built over `model`.
void requestSettingsSection(AppModel& model, const QString& section);
// The waiting request, which is gone afterwards; none when nothing was asked.
std::optional<QString> takeSettingsSectionRequest(AppModel& model);
// Asks for the section and shows the settings screen.
void openSettingsAt(AppModel& model, const QString& section);

}  // namespace lumvane::app
