/*
 * One optional section name is kept on a child object of the model, made at the first request and
 * reused after that. A later request overwrites one not yet taken, and taking it empties the slot.
 */
#include "Lumvane/UI/Parts/SettingsRequest.h"

#include "Lumvane/AppModel.h"

namespace lumvane::app {
namespace {

const QString kHolderName = QStringLiteral("settingsSectionRequest");

class RequestHolder : public QObject {
  public:
    explicit RequestHolder(QObject* parent) : QObject(parent) { setObjectName(kHolderName); }
    std::optional<QString> section;
};

RequestHolder* holderOf(AppModel& model, bool create) {
    for (QObject* child : model.children()) {
        // The cast is unchecked, so no other child of the model may carry this object name.
        if (child->objectName() == kHolderName) return static_cast<RequestHolder*>(child);
    }
    return create ? new RequestHolder(&model) : nullptr;
}

}  // namespace

void requestSettingsSection(AppModel& model, const QString& section) {
    holderOf(model, true)->section = section;
}

std::optional<QString> takeSettingsSectionRequest(AppModel& model) {
    RequestHolder* holder = holderOf(model, false);
    if (!holder) return std::nullopt;
    return std::exchange(holder->section, std::nullopt);
}

void openSettingsAt(AppModel& model, const QString& section) {
    // The request must be in place before the screen changes, as the settings screen may be built
    // during that call.
    requestSettingsSection(model, section);
    model.setScreen(Screen::Settings);
}

}  // namespace lumvane::app
