/*
 * Keeps one draft per repository and drops the entry when its text becomes empty.
 */
#include "Lumvane/UI/Repository/CommitDrafts.h"

namespace lumvane::app {

void CommitDrafts::setText(const QString& repositoryId, const QString& text) {
    if (text.isEmpty()) {
        drafts_.remove(repositoryId);
    } else {
        drafts_.insert(repositoryId, text);
    }
}

}  // namespace lumvane::app
