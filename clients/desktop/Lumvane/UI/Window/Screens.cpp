/*
 * Decides which view the detail pane shows and builds it. detailScreenFor() turns the model's
 * state into a DetailScreen value, and makeScreen() turns that value into a widget.
 * showsRepositoryState() marks the values for which makeLoadingScreen() can stand in. Nothing is
 * cached here: each call to a make function builds a new widget owned by the given parent.
 */
#include "Lumvane/UI/Window/Screens.h"

#include "Lumvane/UI/Code/CodeView.h"
#include "Lumvane/UI/Parts/Spinner.h"
#include "Lumvane/UI/Repository/BranchesView.h"
#include "Lumvane/UI/Repository/ChangesView.h"
#include "Lumvane/UI/Repository/ConflictsView.h"
#include "Lumvane/UI/Repository/HistoryView.h"
#include "Lumvane/UI/Repository/HomeView.h"
#include "Lumvane/UI/Repository/SyncView.h"
#include "Lumvane/UI/Settings/PublishSheet.h"
#include "Lumvane/UI/Settings/SettingsView.h"
#include "Lumvane/UI/Start/WelcomeView.h"

#include <QVBoxLayout>

namespace lumvane::app {

DetailScreen detailScreenFor(bool startupError, Screen screen, bool repositoryOpen) {
    if (startupError) return DetailScreen::StartupError;
    // Tested before the repository check, so the settings can be reached with no repository open.
    if (screen == Screen::Settings) return DetailScreen::Settings;
    if (!repositoryOpen) return DetailScreen::Welcome;
    switch (screen) {
        case Screen::Home:
            return DetailScreen::Home;
        case Screen::Changes:
            return DetailScreen::Changes;
        case Screen::History:
            return DetailScreen::History;
        case Screen::Branches:
            return DetailScreen::Branches;
        case Screen::Remotes:
            return DetailScreen::Remotes;
        case Screen::Conflicts:
            return DetailScreen::Conflicts;
        case Screen::Code:
            return DetailScreen::Code;
        // Already returned above; the case is listed so that the switch names every Screen and
        // needs no default.
        case Screen::Settings:
            break;
    }
    return DetailScreen::Settings;
}

// Code counts as false here along with StartupError, Settings and Welcome. A new screen falls
// under the default too, so one that shows repository state has to be added to the list.
bool showsRepositoryState(DetailScreen screen) {
    switch (screen) {
        case DetailScreen::Home:
        case DetailScreen::Changes:
        case DetailScreen::History:
        case DetailScreen::Branches:
        case DetailScreen::Remotes:
        case DetailScreen::Conflicts:
            return true;
        default:
            return false;
    }
}

QWidget* makeLoadingScreen(QWidget* parent) {
    auto* screen = new QWidget(parent);
    screen->setObjectName(QStringLiteral("repositoryLoading"));
    auto* column = new QVBoxLayout(screen);
    // Equal stretches above and below keep the spinner in the middle at any height.
    column->addStretch(1);
    auto* spinner = new Spinner(ControlSize::Small, screen);
    spinner->setObjectName(QStringLiteral("repositoryLoadingSpinner"));
    spinner->setAccessibleName(QStringLiteral("Leyendo estado"));
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return screen;
}

QWidget* makeScreen(DetailScreen screen, const ViewEnvironment& environment, QWidget* parent) {
    switch (screen) {
        case DetailScreen::Settings:
            return new SettingsView(environment, parent);
        case DetailScreen::Welcome:
            return new WelcomeView(environment, parent);
        case DetailScreen::Home:
            return new HomeView(environment, parent);
        case DetailScreen::Changes:
            return new ChangesView(environment, parent);
        case DetailScreen::History:
            return new HistoryView(environment, parent);
        case DetailScreen::Branches:
            return new BranchesView(environment, parent);
        case DetailScreen::Remotes:
            return new SyncView(environment, parent);
        case DetailScreen::Conflicts:
            return new ConflictsView(environment, parent);
        case DetailScreen::Code:
            return new CodeView(environment, parent);
        // The one value that gives null, so a caller has to deal with StartupError before using
        // the result.
        case DetailScreen::StartupError:
            break;
    }
    return nullptr;
}

// The sheet is only built here; showing it is left to the caller.
QDialog* makePublishSheet(const ViewEnvironment& environment, QWidget* parent) {
    return new PublishSheet(environment, parent);
}

}  // namespace lumvane::app
