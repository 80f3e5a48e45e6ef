#pragma once
// The command line of a run: ten fixed arguments, then the request's options
// in a fixed order.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/cli/runner/request.h"

namespace lumvane::assistant::cli::runner::claude_args {

// Appends the flag and then the value, both as given (an empty value is an
// empty argument).
void add_flag(std::vector<std::string>& args, std::string_view flag, std::string_view value);

// The text given to "--settings": the request's settings, with
// worktree_base_head merged in as {"worktree":{"baseRef":"head"}} unless a
// base is already there; absent when there is nothing to pass.
std::optional<std::string> settings(const RunRequest& request);

// The runner's own arguments (after the program and its leading arguments).
std::vector<std::string> build(const RunRequest& request);

}  // namespace lumvane::assistant::cli::runner::claude_args
