#pragma once

// Where a push of the current branch goes, worked out from the model's state as the engine
// picks it, so that the confirmation can name it before anything is sent.

#include <QList>
#include <QString>
#include <optional>

#include "Lumvane/Agent/BranchModels.h"
#include "Lumvane/Agent/RepositoryModels.h"

namespace lumvane::app {

// The remote of the branch's upstream ("origin" of "origin/main"; of remotes whose names both
// fit, the longer); without an upstream, the only remote, else "origin". None when the branch
// follows no remote listed or the engine would ask which remote to use.
std::optional<Remote> pushRemote(const std::optional<RepoStatus>& status,
                                 const QList<Remote>& remotes);

// The address a push goes to: the remote's push address, else its fetch address.
QString pushAddress(const Remote& remote);

}  // namespace lumvane::app
