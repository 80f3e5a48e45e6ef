#pragma once
// The rtk command-rewriting hooks that a light-mode run keeps from the
// assistant's own "settings.json".

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"

namespace lumvane::assistant::catalog::rtk {

// The "PreToolUse" entries of the settings that run rtk, copied whole; none
// when "hooks.PreToolUse" is not a list of objects.
std::vector<lumvane::base::json> hook_entries(const lumvane::base::json& settings);

// {"hooks":{"PreToolUse":[...]}} with those entries as compact JSON with
// sorted keys; nothing when the file is missing, malformed or has none.
std::optional<std::string> light_mode_settings(const std::filesystem::path& folder);

}  // namespace lumvane::assistant::catalog::rtk
