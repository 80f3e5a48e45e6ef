#include "Lumvane/UI/Parts/FolderPanels.h"

#include "Lumvane/AppModel.h"

namespace lumvane::app {

FolderRequest openFolderRequest() {
    return {QStringLiteral("Elige la carpeta de un repositorio Git"), QStringLiteral("Abrir"),
            false, QString()};
}

FolderRequest createFolderRequest() {
    return {QStringLiteral("Elige la carpeta donde crear el repositorio"),
            QStringLiteral("Crear aquí"), true, QString()};
}

void openRepoPanel(AppModel& model, QWidget* parent, const PlatformServices& services) {
    const std::optional<QString> folder = services.pickFolder(parent, openFolderRequest());
    if (!folder || folder->isEmpty()) return;
    // The model's operation runs its own runner; the panel does not wait for it.
    model.open(*folder);
}

void initRepoPanel(AppModel& model, QWidget* parent, const PlatformServices& services) {
    const std::optional<QString> folder = services.pickFolder(parent, createFolderRequest());
    if (!folder || folder->isEmpty()) return;
    model.initRepo(*folder);
}

}  // namespace lumvane::app
