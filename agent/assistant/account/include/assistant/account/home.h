#pragma once

#include <filesystem>

namespace cuenta {

// HOME when set (even empty), else USERPROFILE, else the empty path.
std::filesystem::path home_dir();

}  // namespace cuenta
