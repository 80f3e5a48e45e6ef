// The symbol for a file by its extension.
#pragma once

#include <QString>

namespace lumvane::app {

// The lower-cased text after the last "." of the last path component decides:
// "swift", "doc.text", "photo", "curlybraces", "folder", else "doc".
QString fileIcon(const QString& path);

}  // namespace lumvane::app
