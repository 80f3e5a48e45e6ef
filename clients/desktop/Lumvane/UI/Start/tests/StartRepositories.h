// Real repositories for the start screen's tests and screenshots: one stopped in a merge, one
// two commits ahead of its remote, one clean, and one that is deleted after the engine has
// remembered it.
#pragma once

#include "Lumvane/AppModel.h"
#include "apptesting/EventLoop.h"
#include "apptesting/Sandbox.h"

#include <QDir>
#include <QStringList>

namespace lumvane::app::testing {

struct StartRepositories {
    QString merging, ahead, clean, gone;
};

// Makes the repositories and has the model's engine open them, gone first, merging last.
inline StartRepositories rememberStartRepositories(Sandbox& sandbox, AppModel& model) {
    StartRepositories made;
    made.gone = sandbox.makeRepository("borrado", {{"a.txt", "a\n"}});
    made.clean = sandbox.makeRepository("limpio", {{"a.txt", "a\n"}});
    const QString origin = sandbox.makeRepository("origen", {{"a.txt", "a\n"}});
    made.ahead = sandbox.folder("adelantado");
    sandbox.git(sandbox.folder(""), {"clone", "-q", origin, made.ahead});
    sandbox.git(made.ahead, {"commit", "-q", "--allow-empty", "-m", "Uno"});
    sandbox.git(made.ahead, {"commit", "-q", "--allow-empty", "-m", "Dos"});
    // Both sides make the same change, so the merge stops with nothing left to stage.
    made.merging = sandbox.makeRepository("fusion", {{"a.txt", "a\n"}});
    sandbox.git(made.merging, {"checkout", "-q", "-b", "otra"});
    sandbox.writeFile(made.merging + "/a.txt", "b\n");
    sandbox.git(made.merging, {"commit", "-q", "-am", "Cambio en otra"});
    sandbox.git(made.merging, {"checkout", "-q", "main"});
    sandbox.writeFile(made.merging + "/a.txt", "b\n");
    sandbox.git(made.merging, {"commit", "-q", "-am", "Cambio en main"});
    sandbox.git(made.merging, {"merge", "-q", "--no-commit", "--no-ff", "otra"});

    for (const QString& path : {made.gone, made.clean, made.ahead, made.merging})
        runTask(model.open(path));
    model.closeRepo();
    QDir(made.gone).removeRecursively();
    return made;
}

}  // namespace lumvane::app::testing
