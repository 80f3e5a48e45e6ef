#pragma once
// The paragraph that asks the assistant to hand work to chosen subagents.

#include <optional>
#include <string>
#include <vector>

namespace lumvane::assistant::catalog::specialists {

// Nothing when no name is left after trimming.
std::optional<std::string> system_prompt(const std::vector<std::string>& names);

}  // namespace lumvane::assistant::catalog::specialists
