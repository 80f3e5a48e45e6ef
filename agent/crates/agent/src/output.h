#pragma once

#include <cstdio>
#include <memory>
#include <mutex>

#include "base/json.h"

namespace lumvane_agent {

// A lock around standard output: every line the engine writes passes here, so
// lines from different threads never interleave.
class OutputWriter {
  public:
    explicit OutputWriter(std::FILE* stream) : stream_(stream) {}
    // One compact JSON line, flushed; write errors (a closed pipe) are ignored.
    void send(const lumvane::base::json& value);

  private:
    std::mutex m_;
    std::FILE* stream_;
};

using Output = std::shared_ptr<OutputWriter>;

}  // namespace lumvane_agent
