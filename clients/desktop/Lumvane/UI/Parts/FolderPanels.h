// The two folder panels: one picks a folder to open as a repository, the other a folder to
// create one in. Only the engine decides whether the folder will do.
#pragma once

#include "Lumvane/Agent/RepositoryModels.h"
#include "Lumvane/UI/Parts/PlatformServices.h"

#include <QString>

#include <optional>

class QWidget;

namespace lumvane::app {

class AppModel;

// What is asked before a repository is made in a folder that already holds files: its entries
// as the engine counted them (files and folders directly inside, hidden ones included, up to a
// limit), and a stronger warning for the home folder and any folder above it, whose repository
// would take in every personal file.
struct InitQuestion {
    QString text;
    QString detail;
    bool personal = false;
};
// None for an empty folder or one that does not exist yet.
std::optional<InitQuestion> initQuestion(const QString& folder, const FolderEntries& held);

// The chooser for opening: folders only, no new folders, "Abrir".
FolderRequest openFolderRequest();
// The chooser for creating: new folders allowed, "Crear aquí".
FolderRequest createFolderRequest();

// Shows the open panel and, on a choice, opens the folder through the model.
void openRepoPanel(AppModel& model, QWidget* parent, const PlatformServices& services);
// Shows the create panel and, on a choice, creates a repository there through the model. The
// engine is asked first: a folder it refuses is refused at once, with its reason, and a folder
// that holds files is only used once the user says so (a window-modal question,
// "initQuestion", cancelled by default).
void initRepoPanel(AppModel& model, QWidget* parent, const PlatformServices& services);

}  // namespace lumvane::app
