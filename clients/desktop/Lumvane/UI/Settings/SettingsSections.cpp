/*
 * Keeps the fixed table of settings sections and chooses the one the screen opens on.
 * lvSettingsValue() finds the "LVSettings" text, and initialSection() weighs it against another
 * screen's request and looks the winner up by title. The titles are therefore lookup keys as well
 * as visible text: changing one changes what "LVSettings" and requests must say.
 */
#include "Lumvane/UI/Settings/SettingsSections.h"

#include "Lumvane/SettingsFile.h"

namespace lumvane::app {

const std::array<SettingsSectionInfo, 7>& settingsSections() {
    static const std::array<SettingsSectionInfo, 7> sections = {{
        {SettingsSection::General, QStringLiteral("General"), QStringLiteral("gearshape")},
        {SettingsSection::Git, QStringLiteral("Git"), QStringLiteral("arrow.triangle.branch")},
        {SettingsSection::Accounts, QStringLiteral("Cuentas"),
         QStringLiteral("person.crop.circle")},
        {SettingsSection::AI, QStringLiteral("IA"), QStringLiteral("sparkles")},
        {SettingsSection::Claude, QStringLiteral("Claude Code"), QStringLiteral("terminal")},
        {SettingsSection::Appearance, QStringLiteral("Apariencia"), QStringLiteral("paintpalette")},
        {SettingsSection::About, QStringLiteral("Acerca de"), QStringLiteral("info.circle")},
    }};
    return sections;
}

const SettingsSectionInfo& sectionInfo(SettingsSection section) {
    // The enum value is the index, so the table has to keep the enum's order: Accounts is 2 and
    // row 2 is "Cuentas".
    return settingsSections()[static_cast<std::size_t>(section)];
}

std::optional<SettingsSection> sectionFromText(const QString& text) {
    for (const SettingsSectionInfo& info : settingsSections()) {
        if (info.title == text) return info.section;
    }
    return std::nullopt;
}

std::optional<QString> lvSettingsValue(const QStringList& arguments, const SettingsFile& settings) {
    std::optional<QString> given;
    // Starts at 1 to skip the program name and stops one short of the end, so a final
    // "-LVSettings" without a value is ignored. There is no break, which is why the last one wins.
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("-LVSettings")) given = arguments[i + 1];
    }
    if (given) return given;
    return settings.readText("LVSettings").get();
}

SettingsSection initialSection(const std::optional<QString>& lvSettings,
                               const std::optional<QString>& requested) {
    const std::optional<QString>& chosen = lvSettings ? lvSettings : requested;
    if (!chosen) return SettingsSection::General;
    return sectionFromText(*chosen).value_or(SettingsSection::General);
}

}  // namespace lumvane::app
