// What every screen and sheet of the main window is built with: the one application model,
// the desktop services and the window's chat draft. A screen keeps no other link to the window.
#pragma once

#include "Lumvane/UI/Parts/PlatformServices.h"

namespace lumvane::app {

class AppModel;
class ChatDraft;
class CommitDrafts;

struct ViewEnvironment {
    AppModel& model;
    PlatformServices services;
    // The message being written in the window's chat pane, owned by the window so that it
    // outlives the coding screen; none outside a window.
    ChatDraft* chatDraft = nullptr;
    // The commit messages being written, per repository, owned by the window; none outside one.
    CommitDrafts* commitDrafts = nullptr;
};

}  // namespace lumvane::app
