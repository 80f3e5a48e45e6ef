#pragma once

#include <QString>
#include <functional>
#include <optional>

namespace lumvane::app {

// Reads one environment variable; empty when it is unset.
using EnvironmentLookup = std::function<QString(const char* name)>;

QString processEnvironment(const char* name);

inline constexpr const char* kAgentProgramName = "lumvane-agent";

// The engine program: the given path, LUMVANE_AGENT_PATH, the program beside the app's own
// executable, else the bare name (then looked up in PATH when it is started).
QString chooseAgentProgram(const std::optional<QString>& given,
                           const EnvironmentLookup& environment,
                           const QString& applicationDirectory);

// The engine's data directory: the given path, LUMVANE_DATA_DIR, $XDG_DATA_HOME/Lumvane,
// else $HOME/.local/share/Lumvane.
QString chooseDataDirectory(const std::optional<QString>& given,
                            const EnvironmentLookup& environment);

}  // namespace lumvane::app
