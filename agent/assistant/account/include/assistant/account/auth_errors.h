#pragma once
// Recognising the assistant program's messages that ask the user to sign in
// again.

#include <string_view>

namespace cuenta::cli::auth_errors {

bool is_auth_error_message(std::string_view text);

}  // namespace cuenta::cli::auth_errors
