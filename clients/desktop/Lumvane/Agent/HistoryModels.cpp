/*
 * Derives two yes-or-no facts about a recent repository from its status; without a status both are
 * false.
 */
#include "Lumvane/Agent/HistoryModels.h"

#include <algorithm>

namespace lumvane::app {

bool RepoSummary::hasConflicts() const {
    if (!status) return false;
    // A state other than Clean is enough by itself; the files are searched only when the state is
    // Clean.
    if (status->state != RepoState::Clean) return true;
    return std::any_of(status->files.begin(), status->files.end(),
                       [](const FileChange& file) { return file.conflicted; });
}

bool RepoSummary::branchNeverPushed() const {
    return hasRemote && status && status->head && status->branch &&
           status->sync == SyncState::NoUpstream;
}

}  // namespace lumvane::app
