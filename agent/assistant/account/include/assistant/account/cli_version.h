#pragma once
// Dotted versions of the assistant program, as "--version" prints them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumvane::assistant::account::cli {

// At least three numbers, compared element by element ([2, 1, 71] is 2.1.71).
using Version = std::vector<std::int64_t>;

namespace cli_version {

// The first blank-separated word made of three or more dot-separated signed
// decimal numbers.
std::optional<Version> parse(std::string_view text);
std::string describe(const Version& version);

}  // namespace cli_version
}  // namespace lumvane::assistant::account::cli
