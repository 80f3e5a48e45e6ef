#pragma once
// Secrets never reach a message or a detail: every occurrence becomes "***".

#include <string>
#include <string_view>

namespace lumvane::core {

std::string redact(std::string_view text, std::string_view secret);

// `text` without the first bytes of `secret` it may end with: a text cut
// short (a line kept only in part) may end inside the secret, where no mask
// would find it.
std::string_view without_secret_start(std::string_view text, std::string_view secret);

}  // namespace lumvane::core
