#pragma once
// Secrets never reach a message or a detail: every occurrence becomes "***".

#include <string>
#include <string_view>

namespace lumvane::core {

std::string redact(std::string_view text, std::string_view secret);

}  // namespace lumvane::core
