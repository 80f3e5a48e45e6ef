/*
 * Picks the remote a push would use, from the upstream's name or else from the list of remotes,
 * and gives that remote's address.
 */
#include "Lumvane/PushTarget.h"

namespace lumvane::app {

std::optional<Remote> pushRemote(const std::optional<RepoStatus>& status,
                                 const QList<Remote>& remotes) {
    if (!status) return std::nullopt;
    if (const std::optional<QString>& upstream = status->upstream) {
        const Remote* found = nullptr;
        for (const Remote& remote : remotes) {
            // The slash keeps "origin" from fitting "origin2/main". With remotes "team" and
            // "team/fork", "team/fork/main" fits both and the longer wins.
            if (!upstream->startsWith(remote.name + u'/')) continue;
            if (!found || remote.name.size() > found->name.size()) found = &remote;
        }
        if (found) return *found;
        return std::nullopt;
    }
    if (remotes.size() == 1) return remotes.first();
    for (const Remote& remote : remotes)
        if (remote.name == QStringLiteral("origin")) return remote;
    return std::nullopt;
}

QString pushAddress(const Remote& remote) {
    return remote.pushUrl.isEmpty() ? remote.fetchUrl : remote.pushUrl;
}

}  // namespace lumvane::app
