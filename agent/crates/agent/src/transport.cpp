#include "transport.h"

#include "base/text.h"

namespace lumvane_agent {

std::optional<std::string> LineReader::next() {
    std::string line;
    int c;
    bool any = false;
    while ((c = std::fgetc(stream_)) != EOF) {
        any = true;
        if (c == '\n') break;
        line.push_back(static_cast<char>(c));
    }
    if (!any) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!lumvane::base::is_valid_utf8(line)) return std::nullopt;
    return line;
}

void OutputWriter::send(const lumvane::base::json& value) {
    std::string line = lumvane::base::dump_compact(value);
    line.push_back('\n');
    std::lock_guard<std::mutex> lock(m_);
    std::fwrite(line.data(), 1, line.size(), stream_);
    std::fflush(stream_);
    std::clearerr(stream_);
}

}  // namespace lumvane_agent
