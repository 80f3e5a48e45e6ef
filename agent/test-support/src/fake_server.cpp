/*
 * Runs a Python script as a local HTTP server for the life of one object. The constructor starts
 * the script and blocks until its port arrives on standard output, base_url builds a loopback
 * address from that port, and the destructor asks the script to end and reaps it.
 */
#include "testing/fake_server.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace lumvane::testing {

FakeServer::FakeServer(const std::string& script,
                       std::vector<std::pair<std::string, std::string>> env) {
    base::SpawnSpec spec;
    spec.program = "/usr/bin/python3";
    spec.args = {(fakes_dir() / script).string()};
    spec.env_set = std::move(env);
    auto c = base::spawn(spec);
    if (!c) throw std::runtime_error("cannot start " + script + ": " + c.error());
    child_ = std::move(*c);

    // The first line is the port; making a certificate may take a moment.
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (line.find('\n') == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{child_.stdout_pipe().get(), POLLIN, 0};
        // Each poll gets only the time left, so output arriving in pieces cannot stretch the 30
        // seconds. On a timeout the loop ends and the text read so far goes to stoi, which throws
        // if it does not start with a number.
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buf[64];
        ssize_t n = ::read(child_.stdout_pipe().get(), buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, static_cast<size_t>(n));
    }
    try {
        port_ = std::stoi(line);
    } catch (const std::exception&) {
        // A constructor that throws gets no destructor call, so the child is ended and reaped
        // here.
        child_.signal(SIGKILL);
        (void)child_.wait();
        throw std::runtime_error(script + " printed no port");
    }
}

FakeServer::~FakeServer() {
    if (!child_.reaped()) {
        child_.signal(SIGTERM);
        (void)child_.wait();
    }
}

std::string FakeServer::base_url() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

}  // namespace lumvane::testing
