#pragma once
// Reading the assistant's JSON Lines files: positioned reads that retry
// interrupted calls, and one tolerant JSON parse per line.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "base/expected.h"
#include "base/json.h"
#include "base/unique_fd.h"

namespace cc_store::archivo {

struct Abierto {
    lumvane::base::UniqueFd fd;
    uint64_t size = 0;
};

lumvane::base::Expected<Abierto, std::error_code> abrir(const std::filesystem::path& path);

// Replaces `out` with exactly the `len` bytes at `offset`; an early end of
// file is an error.
std::error_code leer_en(int fd, uint64_t offset, size_t len, std::string& out);

// The whole file, or nothing when it cannot be read.
std::optional<std::string> leer_todo(const std::filesystem::path& path);

// The JSON value of one line when it is an object.
std::optional<lumvane::base::json> objeto(std::string_view line);

}  // namespace cc_store::archivo
