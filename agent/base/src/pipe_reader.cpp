/*
 * Drains a descriptor on a thread of its own until end of file, an error or `abandon_`, gathering
 * the bytes and passing each chunk to an optional callback on that same thread.
 */
#include "base/pipe_reader.h"

#include <poll.h>

#include <cerrno>
#include <vector>

namespace lumvane::base {

PipeReader::PipeReader(UniqueFd fd, ChunkFn on_chunk, size_t chunk_size)
    : fd_(std::move(fd)), on_chunk_(std::move(on_chunk)) {
    thread_ = std::thread([this, chunk_size] { run(chunk_size); });
}

PipeReader::~PipeReader() {
    abandon();
    if (thread_.joinable()) thread_.join();
}

void PipeReader::run(size_t chunk_size) {
    std::vector<char> buf(chunk_size);
    while (!abandon_.load()) {
        pollfd p{fd_.get(), POLLIN, 0};
        // The timeout lets `abandon_` be noticed while no data comes.
        int r = ::poll(&p, 1, 50);
        if (r < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (r == 0) continue;
        ssize_t n = ::read(fd_.get(), buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        data_.append(buf.data(), static_cast<size_t>(n));
        if (on_chunk_) on_chunk_(buf.data(), static_cast<size_t>(n));
    }
    fd_.reset();
    done_.raise();
}

std::string PipeReader::take() {
    // Joined first: the thread appends to `data_` without a lock.
    if (thread_.joinable()) thread_.join();
    return std::move(data_);
}

}  // namespace lumvane::base
