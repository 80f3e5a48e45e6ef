/*
 * Puts one answer on the stream as a single line; send reduces to send_parts, where one lock spans
 * the pieces, the newline and the flush.
 */
#include "output.h"

namespace lumvane_agent {

void OutputWriter::send(const lumvane::base::json& value) {
    send_parts({lumvane::base::dump_compact(value)});
}

void OutputWriter::send_parts(std::initializer_list<std::string_view> parts) {
    std::lock_guard<std::mutex> lock(m_);
    for (std::string_view p : parts) std::fwrite(p.data(), 1, p.size(), stream_);
    std::fputc('\n', stream_);
    std::fflush(stream_);
    std::clearerr(stream_);
}

}  // namespace lumvane_agent
