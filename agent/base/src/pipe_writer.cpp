/*
 * Writes a string into a descriptor on a thread of its own, so that the caller need not wait for a
 * slow reader, and closes it when done, failed or abandoned.
 */
#include "base/pipe_writer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>

#include <cerrno>
#include <ctime>

#include "sigpipe_blocked.h"

namespace lumvane::base {

PipeWriter::PipeWriter(UniqueFd fd, std::string data) : fd_(std::move(fd)), data_(std::move(data)) {
    thread_ = std::thread([this] { run(); });
}

PipeWriter::~PipeWriter() {
    abandon();
    join();
}

void PipeWriter::run() {
    SigpipeBlocked blocked;
    int flags = ::fcntl(fd_.get(), F_GETFL);
    // Poll promises room for some bytes, not for all: a blocking write of the rest could hang here
    // without `abandon_` being looked at.
    if (flags >= 0) ::fcntl(fd_.get(), F_SETFL, flags | O_NONBLOCK);
    size_t off = 0;
    while (off < data_.size() && !abandon_.load()) {
        pollfd p{fd_.get(), POLLOUT, 0};
        int r = ::poll(&p, 1, 50);
        if (r < 0 && errno != EINTR) break;
        if (r <= 0) continue;
        ssize_t n = ::write(fd_.get(), data_.data() + off, data_.size() - off);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            break;
        }
        off += static_cast<size_t>(n);
    }
    fd_.reset();
    blocked.drop_pending();
    done_.raise();
}

void PipeWriter::join() {
    if (thread_.joinable()) thread_.join();
}

}  // namespace lumvane::base
