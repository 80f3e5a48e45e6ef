// What the main window's detail pane shows, and the one place where screens and the publishing
// sheet are made: replacing a screen is a change here.
#pragma once

#include "Lumvane/ModelTypes.h"
#include "Lumvane/UI/Parts/ViewEnvironment.h"

#include <QString>

#include <optional>

class QDialog;
class QWidget;

namespace lumvane::app {

enum class DetailScreen {
    StartupError,
    Settings,
    Welcome,
    Home,
    Changes,
    History,
    Branches,
    Remotes,
    Conflicts,
    Code,
};

// The first rule that applies: a start-up error, the settings, the start screen while no
// repository is open, else the chosen screen.
DetailScreen detailScreenFor(bool startupError, Screen screen, bool repositoryOpen);

// The screens that show the open repository's state, which wait for its first refresh.
bool showsRepositoryState(DetailScreen screen);
// What such a screen shows meanwhile: a spinner, no texts of an empty repository.
QWidget* makeLoadingScreen(QWidget* parent);

// A new screen of that kind; the start-up error screen is the window's own, not made here.
QWidget* makeScreen(DetailScreen screen, const ViewEnvironment& environment, QWidget* parent);
QDialog* makePublishSheet(const ViewEnvironment& environment, QWidget* parent);

}  // namespace lumvane::app
