#include "output.h"

namespace lumvane_agent {

void OutputWriter::send(const lumvane::base::json& value) {
    std::string line = lumvane::base::dump_compact(value);
    line.push_back('\n');
    std::lock_guard<std::mutex> lock(m_);
    std::fwrite(line.data(), 1, line.size(), stream_);
    std::fflush(stream_);
    std::clearerr(stream_);
}

}  // namespace lumvane_agent
