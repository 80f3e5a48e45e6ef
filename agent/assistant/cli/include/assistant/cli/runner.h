#pragma once
// Running the claude program: the environment helpers.

#include <map>
#include <string>
#include <vector>

namespace cc_cli::runner {

// A child's complete environment, by variable name.
using Entorno = std::map<std::string, std::string>;

// Puts `carpetas` in front of the child's PATH ("PATH" exactly; "/usr/bin:/bin"
// when there is none or it is empty). Folders are neither checked nor
// de-duplicated.
void anteponer_rutas(Entorno& entorno, const std::vector<std::string>& carpetas);

}  // namespace cc_cli::runner
