#pragma once

#include <filesystem>

namespace lumvane::assistant::account {

// HOME when set (even empty), else USERPROFILE, else the empty path.
std::filesystem::path home_dir();

}  // namespace lumvane::assistant::account
