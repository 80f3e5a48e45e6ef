#pragma once
// Readers of a request's "params": a value that is not an object reads as if
// every member were absent.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agent.h"

namespace lumvane::host::handlers::P {

Result<std::string> str(const json& params, const char* name);
std::optional<std::string> opt_str(const json& params, const char* name);
bool boolean(const json& params, const char* name, bool fallback);
uint64_t usize(const json& params, const char* name, uint64_t fallback);
Result<std::vector<std::string>> strings(const json& params, const char* name);
Result<std::string> path(const json& params);

// The member when present in an object params value.
const json* member(const json& params, const char* name);
Error missing(const char* name);

}  // namespace lumvane::host::handlers::P
