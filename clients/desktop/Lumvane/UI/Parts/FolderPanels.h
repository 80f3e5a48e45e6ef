// The two folder panels: one picks a folder to open as a repository, the other a folder to
// create one in. Only the engine decides whether the folder will do.
#pragma once

#include "Lumvane/UI/Parts/PlatformServices.h"

#include <QString>

#include <optional>

class QWidget;

namespace lumvane::app {

class AppModel;

// The chooser for opening: folders only, no new folders, "Abrir".
FolderRequest openFolderRequest();
// The chooser for creating: new folders allowed, "Crear aquí".
FolderRequest createFolderRequest();

// Shows the open panel and, on a choice, opens the folder through the model.
void openRepoPanel(AppModel& model, QWidget* parent, const PlatformServices& services);
// Shows the create panel and, on a choice, creates a repository there through the model.
void initRepoPanel(AppModel& model, QWidget* parent, const PlatformServices& services);

}  // namespace lumvane::app
