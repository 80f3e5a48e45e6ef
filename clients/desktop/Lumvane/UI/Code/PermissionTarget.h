// Where a tool the assistant asks leave to use would read or write: the file or folder its input
// names, as the whole path it resolves to, and whether that lies outside the repository.
#pragma once

#include <QString>

#include <optional>

namespace lumvane::app {

struct PermissionTarget {
    // Absolute, with "." and ".." resolved and the links of its existing folders followed, up to
    // /proc: the links there lead where the program stands, and the rest is kept as written.
    QString path;
    bool outsideRepository = false;
};

// The target named by a tool's input ("file_path", "notebook_path" or "path"), resolved against
// the repository the assistant works in as the program resolves it; none when the input names
// no path or the repository is not known.
std::optional<PermissionTarget> permissionTarget(const QString& inputJson,
                                                 const QString& repositoryRoot);

}  // namespace lumvane::app
