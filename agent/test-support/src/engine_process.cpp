/*
 * Runs the engine as a child process and talks JSON-RPC with it over pipes, one message a line.
 * call() makes an id, request() writes the line, and response() reads through read_json() and
 * read_line() until that id comes back. Bytes read past a line end stay in buffer_ for the next
 * read, so output must be taken through these methods only.
 */
#include "testing/engine_process.h"

#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <stdexcept>

#include "testing/sealed_home.h"

namespace lumvane::testing {

EngineProcess::EngineProcess(const std::filesystem::path& binary, std::vector<std::string> args,
                             std::vector<std::pair<std::string, std::string>> env,
                             std::filesystem::path cwd) {
    base::SpawnSpec spec;
    spec.program = binary.string();
    spec.args = std::move(args);
    spec.cwd = std::move(cwd);
    // Sealed from the developer's configuration unless the test says
    // otherwise; a home the test gives brings its own Git configuration.
    spec.env_set = sealed_git_environment();
    auto given = [&](const char* name) {
        return std::any_of(env.begin(), env.end(),
                           [&](const auto& kv) { return kv.first == name; });
    };
    // Without this the sealed XDG and Git paths would stay in force beside the test's own home.
    // HOME=/h gives /h/.config and /h/.gitconfig, each only when the test did not set that
    // variable itself.
    for (const auto& [name, value] : env) {
        if (name != "HOME") continue;
        if (!given("XDG_CONFIG_HOME"))
            spec.env_set.emplace_back("XDG_CONFIG_HOME", value + "/.config");
        if (!given("GIT_CONFIG_GLOBAL")) {
            spec.env_set.emplace_back("GIT_CONFIG_GLOBAL", value + "/.gitconfig");
        }
    }
    spec.env_set.insert(spec.env_set.end(), env.begin(), env.end());
    spec.stdin_mode = base::StdinMode::Pipe;
    auto c = base::spawn(spec);
    if (!c) throw std::runtime_error("cannot start engine: " + c.error());
    child_ = std::move(*c);
}

EngineProcess::~EngineProcess() {
    child_.stdin_pipe().reset();
    // An engine nobody waited for is killed and then reaped, so no zombie is left behind.
    if (!child_.reaped()) {
        child_.signal(SIGKILL);
        (void)child_.wait();
    }
}

void EngineProcess::send_line(const std::string& line) {
    std::string data = line + "\n";
    size_t off = 0;
    while (off < data.size()) {
        // A pipe may take only part of the data; the loop goes on from there until the whole line
        // is out.
        ssize_t n = ::write(child_.stdin_pipe().get(), data.data() + off, data.size() - off);
        if (n <= 0) throw std::runtime_error("engine input closed");
        off += static_cast<size_t>(n);
    }
}

void EngineProcess::request(const base::json& id, const std::string& method,
                            const base::json& params) {
    send_line(base::dump_compact(
        base::json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}}));
}

std::optional<std::string> EngineProcess::read_line(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Only what arrived since the last look: a long line is scanned once.
        size_t nl = buffer_.find('\n', scanned_);
        if (nl != std::string::npos) {
            std::string line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            // The bytes after this line were not searched yet, so the next search must begin at 0.
            scanned_ = 0;
            return line;
        }
        scanned_ = buffer_.size();
        // Checked after the search, so whole lines still held are given out once the output has
        // ended; an unfinished last line is not.
        if (eof_) return std::nullopt;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd p{child_.stdout_pipe().get(), POLLIN, 0};
        int r = ::poll(&p, 1, static_cast<int>(left.count()));
        // A timeout or an interrupted poll goes round again, and the deadline check above decides.
        if (r <= 0) continue;
        char buf[65536];
        ssize_t n = ::read(child_.stdout_pipe().get(), buf, sizeof buf);
        if (n <= 0) {
            eof_ = true;
        } else {
            buffer_.append(buf, static_cast<size_t>(n));
        }
    }
}

std::optional<base::json> EngineProcess::read_json(std::chrono::milliseconds timeout) {
    auto line = read_line(timeout);
    if (!line) return std::nullopt;
    // A line that is not JSON throws here; an empty result only means that no line came.
    return base::json::parse(*line);
}

base::json EngineProcess::response(const base::json& id, std::chrono::milliseconds timeout) {
    // One deadline covers the whole wait: messages set aside use up the time rather than restart
    // it.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        auto value = read_json(left);
        if (!value) throw std::runtime_error("no response for id " + id.dump());
        if (value->contains("id") && (*value)["id"] == id) return *value;
        // A response with another id lands here too, and response() does not search this list, so
        // wait for ids in the order their answers arrive.
        notifications_.push_back(*value);
    }
}

base::json EngineProcess::call(const std::string& method, const base::json& params) {
    // Ids run "t1", "t2" and so on; being strings, they never equal a number a test passes to
    // request().
    base::json id = "t" + std::to_string(next_id_++);
    request(id, method, params);
    return response(id);
}

void EngineProcess::close_input() {
    child_.stdin_pipe().reset();
}

int EngineProcess::wait() {
    auto r = child_.wait();
    return r ? *r : -1;
}

std::string EngineProcess::read_all_stderr() {
    std::string out;
    char buf[4096];
    ssize_t n;
    // Blocks until the engine's standard error closes, so call it when the engine is ending.
    while ((n = ::read(child_.stderr_pipe().get(), buf, sizeof buf)) > 0) {
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

}  // namespace lumvane::testing
