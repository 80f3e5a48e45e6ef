#pragma once
// Recognising the assistant program's messages that ask the user to sign in
// again.

#include <string_view>

namespace lumvane::assistant::account::cli::auth_errors {

bool is_auth_error_message(std::string_view text);

}  // namespace lumvane::assistant::account::cli::auth_errors
