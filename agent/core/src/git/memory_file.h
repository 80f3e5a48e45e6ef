#pragma once
// A file that lives only in the engine's memory (memfd): what a git run must
// read or write without it ever reaching a disk. Other processes of the
// engine's user open it by its path under /proc while it is open here; it
// vanishes when it is closed, or with the engine.

#include <string>
#include <string_view>

#include "base/unique_fd.h"
#include "core/error.h"

namespace lumvane::core {

class MemoryFile {
  public:
    // A new file holding `content`. Not inherited by children: they open it
    // by its path.
    static Result<MemoryFile> create(const char* name, std::string_view content = {});

    // "/proc/<engine>/fd/<n>".
    std::string path() const;
    // Up to `cap` bytes from its start.
    std::string read(size_t cap) const;

  private:
    explicit MemoryFile(lumvane::base::UniqueFd fd) : fd_(std::move(fd)) {}
    lumvane::base::UniqueFd fd_;
};

}  // namespace lumvane::core
