// What every screen and sheet of the main window is built with: the one application model and
// the desktop services. A screen keeps no other link to the window.
#pragma once

#include "Lumvane/UI/Shell/PlatformServices.h"

namespace lumvane::app {

class AppModel;

struct ViewEnvironment {
    AppModel& model;
    PlatformServices services;
};

}  // namespace lumvane::app
