#pragma once

#include <cstdio>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string_view>

#include "base/json.h"

namespace lumvane_agent {

// A lock around standard output: every line the engine writes passes here, so
// lines from different threads never interleave.
class OutputWriter {
  public:
    explicit OutputWriter(std::FILE* stream) : stream_(stream) {}
    // One compact JSON line, flushed; write errors (a closed pipe) are ignored.
    void send(const lumvane::base::json& value);
    // One line whose JSON text is `parts` in order, written without joining
    // them first (a large answer is not copied again); then "\n" and a flush.
    void send_parts(std::initializer_list<std::string_view> parts);

  private:
    std::mutex m_;
    std::FILE* stream_;
};

using Output = std::shared_ptr<OutputWriter>;

}  // namespace lumvane_agent
