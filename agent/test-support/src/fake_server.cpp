#include "testing/fake_server.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace lumvane::testing {

std::filesystem::path fakes_dir() {
    return LUMVANE_FAKES_DIR;
}

namespace {

// The spawn layer takes a path, never a name to look up.
std::string python3() {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::filesystem::path candidate =
            std::filesystem::path(dirs.substr(start, end - start)) / "python3";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
        start = end + 1;
    }
    return "/usr/bin/python3";
}

}  // namespace

FakeServer::FakeServer(const std::string& script, std::vector<std::string> args) {
    base::SpawnSpec spec;
    spec.program = python3();
    spec.args = {(fakes_dir() / script).string()};
    spec.args.insert(spec.args.end(), args.begin(), args.end());
    auto c = base::spawn(spec);
    if (!c) throw std::runtime_error("cannot start " + script + ": " + c.error());
    child_ = std::move(*c);

    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (line.find('\n') == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{child_.stdout_pipe().get(), POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            throw std::runtime_error(script + " printed no port");
        }
        char buf[64];
        ssize_t n = ::read(child_.stdout_pipe().get(), buf, sizeof buf);
        if (n <= 0) throw std::runtime_error(script + " ended before printing its port");
        line.append(buf, static_cast<size_t>(n));
    }
    port_ = std::stoi(line);
}

FakeServer::~FakeServer() {
    child_.signal(SIGKILL);
    (void)child_.wait();
}

std::string FakeServer::base_url() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

}  // namespace lumvane::testing
