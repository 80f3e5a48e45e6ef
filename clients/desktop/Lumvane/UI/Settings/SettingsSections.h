// The seven sections of the settings screen, in their fixed order, and the choice of the one the
// screen opens on.
#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace lumvane::app {

class SettingsFile;

enum class SettingsSection { General, Git, Accounts, AI, Claude, Appearance, About };

struct SettingsSectionInfo {
    SettingsSection section;
    QString title;  // also the section's name in "LVSettings" and in requests
    QString symbol;
};

const std::array<SettingsSectionInfo, 7>& settingsSections();
const SettingsSectionInfo& sectionInfo(SettingsSection section);
// The section whose title is exactly `text` (case and blanks count); none for any other text.
std::optional<SettingsSection> sectionFromText(const QString& text);

// "LVSettings": the value after the last "-LVSettings" of the command line, else the text under
// that key in the settings file, else none. Never written.
std::optional<QString> lvSettingsValue(const QStringList& arguments, const SettingsFile& settings);

// A given "LVSettings" decides (General when it names no section); without one, the request of
// another screen does; else General.
SettingsSection initialSection(const std::optional<QString>& lvSettings,
                               const std::optional<QString>& requested);

}  // namespace lumvane::app
