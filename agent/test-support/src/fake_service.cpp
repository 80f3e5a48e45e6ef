/*
 * Runs a Python script as a local service whose standard input stays open as a pipe for as long as
 * the object lives. The constructor waits for the port on the first line of output; the destructor
 * closes the pipe and kills the script only if it does not exit by itself. The folder of the
 * scripts and a reader for logs with one JSON value per line are here too.
 */
#include "testing/fake_service.h"

#include <poll.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace lumvane::testing {

std::filesystem::path fakes_dir() {
    return LUMVANE_FAKES_DIR;
}

std::vector<base::json> read_json_lines(const std::filesystem::path& log) {
    std::vector<base::json> out;
    // A log that cannot be opened gives an empty list, the same as a log without entries.
    std::ifstream f(log);
    for (std::string line; std::getline(f, line);) {
        if (!line.empty()) out.push_back(base::json::parse(line));
    }
    return out;
}

FakeService::FakeService(const std::string& script, std::vector<std::string> args,
                         std::vector<std::pair<std::string, std::string>> env) {
    base::SpawnSpec spec;
    spec.program = "/usr/bin/python3";
    // -B: no bytecode caches written into the source tree.
    spec.args = {"-B", (fakes_dir() / script).string()};
    spec.args.insert(spec.args.end(), args.begin(), args.end());
    spec.env_set = std::move(env);
    spec.stdin_mode = base::StdinMode::Pipe;
    auto child = base::spawn(spec);
    if (!child) throw std::runtime_error("cannot start " + script + ": " + child.error());
    child_ = std::move(*child);
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{child_.stdout_pipe().get(), POLLIN, 0};
        // Waits in slices of 100 ms; a slice without data goes back to the deadline check in the
        // loop condition.
        if (::poll(&p, 1, 100) <= 0) continue;
        char buf[64];
        ssize_t n = ::read(child_.stdout_pipe().get(), buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, static_cast<size_t>(n));
    }
    try {
        port_ = std::stoi(line);
    } catch (const std::exception&) {
        throw std::runtime_error(script + " printed no port");
    }
}

FakeService::~FakeService() {
    // The script now reads end of file on its standard input, and has about one second (50 rounds
    // of 20 ms) to exit before SIGKILL.
    child_.stdin_pipe().reset();
    for (int i = 0; i < 50 && !child_.reaped(); ++i) {
        if (auto done = child_.try_wait(); !done || *done) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!child_.reaped()) {
        child_.signal(SIGKILL);
        (void)child_.wait();
    }
}

std::string FakeService::base_url() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

}  // namespace lumvane::testing
