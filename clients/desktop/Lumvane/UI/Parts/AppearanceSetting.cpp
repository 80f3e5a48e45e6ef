/*
 * Reads the setting from the settings file at every call, keeping no copy, and signals a change
 * once it is written.
 */
#include "Lumvane/UI/Parts/AppearanceSetting.h"

#include "Lumvane/SettingsFile.h"

namespace lumvane::app {

AppearanceSetting& AppearanceSetting::shared() {
    static AppearanceSetting setting;
    return setting;
}

QString AppearanceSetting::value() const {
    return SettingsFile().readText("appearance").get().value_or(QStringLiteral("system"));
}

void AppearanceSetting::setValue(const QString& value) {
    // Compared first, because value() reads the file that the write changes.
    const bool changing = value != this->value();
    SettingsFile().write("appearance", value);
    if (changing) emit changed(value);
}

}  // namespace lumvane::app
