#pragma once
// Tests that mount file systems (a small disk that fills up, the same folder
// under another path) run only where this process may mount: as root, and
// not in a container that refuses it.

namespace lumvane::testing {

// Whether a file system can be mounted here: one is mounted in a temporary
// folder and taken away again at once.
bool mounting_permitted();

}  // namespace lumvane::testing
