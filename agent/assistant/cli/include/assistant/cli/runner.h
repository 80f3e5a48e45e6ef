#pragma once
// Running the claude program: the environment helpers.

#include <map>
#include <string>
#include <vector>

namespace lumvane::assistant::cli::runner {

// A child's complete environment, by variable name.
using Environment = std::map<std::string, std::string>;

// Puts `folders` in front of the child's PATH ("PATH" exactly; "/usr/bin:/bin"
// when there is none or it is empty). Folders are neither checked nor
// de-duplicated.
void prepend_paths(Environment& environment, const std::vector<std::string>& folders);

}  // namespace lumvane::assistant::cli::runner
