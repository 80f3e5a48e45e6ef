#pragma once
// Copying an attachment (a file, a link or a whole folder) into a chat
// workspace, with a limit on how much one attachment may bring.

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "base/expected.h"

namespace lumvane::assistant::chat::work::attachments {

// Why a copy failed: the system's error, or an attachment past the limits.
struct CopyFailure {
    std::error_code code;
    std::string message;
};

using Result = lumvane::base::Expected<lumvane::base::Unit, CopyFailure>;

// The running size of one attachment's copy.
struct Count {
    static constexpr uint64_t kMaxEntries = 2000;
    static constexpr uint64_t kMaxBytes = 209'715'200;  // 200 MiB

    uint64_t entries = 0;
    uint64_t bytes = 0;

    // Counts one more entry of `size` bytes; fails with "demasiado grande
    // para adjuntarlo" once a limit is passed.
    Result add_up(uint64_t size);
};

// Copies one entry and everything below it: folders are made anew, links are
// copied as links, regular files with their contents and permission bits.
// Anything else (a FIFO, a socket, a device) fails the copy: reading it could
// block for ever.
Result copy_entry(const std::filesystem::path& source, const std::filesystem::path& target,
                  Count& count);

}  // namespace lumvane::assistant::chat::work::attachments
