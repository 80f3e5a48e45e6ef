/*
 * Runs a small credential service on a Unix socket with one background thread. start() binds the
 * socket and launches serve(), which accepts clients one at a time and hands each to answer();
 * that checks the peer's user, reads the request to its end, tests it with for_github() and writes
 * the reply. An eventfd shared by all the waits carries the stop signal from the destructor, which
 * then joins the thread.
 */
#include "credential_server.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>

#include "base/text.h"
#include "core/git/git.h"

namespace lumvane::core {

namespace {

using Clock = std::chrono::steady_clock;

// A request is a few short lines; a client that sends more, or takes longer,
// gets nothing.
constexpr size_t kRequestLimit = 64 * 1024;
// Covers a client's whole exchange, reading and writing together. Clients are served in turn, so
// this also bounds how long one can hold up the next.
constexpr std::chrono::milliseconds kClientLimit{5000};

Error errno_error() {
    return Error::io(std::error_code(errno, std::generic_category()));
}

// Waits until `fd` is ready for `events`, the server is told to stop, or the
// deadline passes; true only in the first case.
bool ready(int fd, short events, int wake, Clock::time_point deadline) {
    for (;;) {
        // Worked out again on each pass, so a wait interrupted by a signal does not extend the
        // deadline.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd fds[2] = {{fd, events, 0}, {wake, POLLIN, 0}};
        int n = ::poll(fds, 2, static_cast<int>(left.count()));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || fds[1].revents != 0) return false;
        // Errors and hang-ups count as ready too; the recv or send that follows reports them.
        return fds[0].revents != 0;
    }
}

// GitHub's public address, as the credential protocol names its parts.
bool for_github(std::string_view request) {
    const std::string_view web = kPublicGithubWeb;
    const size_t colon = web.find("://");
    const std::string protocol(web.substr(0, colon));
    const std::string host = lumvane::base::to_lower(web.substr(colon + 3));
    // A missing attribute leaves its flag false, and a repeated one is judged by its last value.
    bool action = false, right_protocol = false, right_host = false;
    for (std::string_view line : lumvane::base::split_lines(request)) {
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, eq);
        const std::string_view value = line.substr(eq + 1);
        if (key == "action") action = value == "get";
        if (key == "protocol") right_protocol = value == protocol;
        if (key == "host") right_host = lumvane::base::to_lower(value) == host;
    }
    return action && right_protocol && right_host;
}

}  // namespace

Result<std::unique_ptr<CredentialServer>> CredentialServer::start(
    const std::filesystem::path& socket, GithubAccount account) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = socket.string();
    // The terminating NUL must fit as well, so a path exactly as long as the array is refused.
    if (path.size() >= sizeof address.sun_path) {
        return Error::io(std::make_error_code(std::errc::filename_too_long));
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    lumvane::base::UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener.valid()) return errno_error();
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener.get(), 16) != 0) {
        return errno_error();
    }
    lumvane::base::UniqueFd wake(::eventfd(0, EFD_CLOEXEC));
    if (!wake.valid()) return errno_error();
    std::unique_ptr<CredentialServer> server(
        new CredentialServer(std::move(account), std::move(listener), std::move(wake)));
    // The thread holds a plain pointer, which stays valid because the object lives on the heap and
    // only its unique_ptr moves.
    auto thread = lumvane::base::Thread::start([s = server.get()] { s->serve(); });
    if (!thread) {
        return Error::make(ErrorCode::Internal,
                           "No se pudo preparar la ejecución de git: " + thread.error());
    }
    server->thread_ = std::move(*thread);
    return server;
}

CredentialServer::~CredentialServer() {
    // An eventfd takes writes of eight bytes. The count is never read back, so the descriptor
    // stays readable and stops both serve() and a client wait in progress.
    const uint64_t one = 1;
    ssize_t written;
    do {
        written = ::write(wake_.get(), &one, sizeof one);
    } while (written < 0 && errno == EINTR);
    // The thread uses the account and both descriptors, so it must end before the members are
    // destroyed.
    thread_.join();
}

void CredentialServer::serve() {
    for (;;) {
        pollfd fds[2] = {{listener_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
        int n = ::poll(fds, 2, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || fds[1].revents != 0) return;
        // Non-blocking, so a read or write cannot hang outside ready(), where the deadline and the
        // stop signal are watched.
        lumvane::base::UniqueFd connection(
            ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (connection.valid()) answer(connection.get());
    }
}

void CredentialServer::answer(int connection) {
    ucred peer{};
    socklen_t size = sizeof peer;
    // The kernel supplies the peer's user id; a mismatch closes the connection without a reply.
    if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
        peer.uid != ::geteuid()) {
        return;
    }
    // The client sends its whole request, then shuts its side.
    const auto deadline = Clock::now() + kClientLimit;
    std::string request;
    char buffer[4096];
    for (;;) {
        if (!ready(connection, POLLIN, wake_.get(), deadline)) return;
        ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) return;
        // Zero bytes mean the client has shut its sending side, so the request is complete.
        if (n == 0) break;
        request.append(buffer, static_cast<size_t>(n));
        if (request.size() > kRequestLimit) return;
    }
    if (!for_github(request)) return;
    const std::string reply = "username=" + account_.login + "\npassword=" + account_.token + "\n";
    std::string_view rest = reply;
    while (!rest.empty()) {
        if (!ready(connection, POLLOUT, wake_.get(), deadline)) return;
        // MSG_NOSIGNAL turns a client that has gone into an error return instead of a SIGPIPE that
        // could end the process. A send may take only part of the reply, hence the loop.
        ssize_t n = ::send(connection, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) return;
        rest.remove_prefix(static_cast<size_t>(n));
    }
}

}  // namespace lumvane::core
