#pragma once
// Tests that mount file systems (a small disk that fills up, the same folder
// under another path) run only where this process may mount: as root, and
// not in a container that refuses it.

#include <optional>
#include <string>
#include <vector>

namespace lumvane::testing {

// Whether a file system can be mounted here: one is mounted in a temporary
// folder and taken away again at once.
bool mounting_permitted();

// Why `program` with `args` cannot run here, in its own words (its standard
// error); nothing when it runs and exits 0. A test tries a setup that some
// machines cannot make with it first: a chroot, for one, refuses the private
// mounts that a new mount or PID namespace starts with.
std::optional<std::string> why_not_run(const std::string& program, std::vector<std::string> args);

}  // namespace lumvane::testing
