#pragma once
// Drives the real lumvane-agent program: lines in, lines out.

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/process.h"

namespace lumvane::testing {

class EngineProcess {
  public:
    // Starts the program with `args` and the given environment changes on top
    // of the test's own, in `cwd` (empty: the test's own working folder).
    EngineProcess(const std::filesystem::path& binary, std::vector<std::string> args,
                  std::vector<std::pair<std::string, std::string>> env = {},
                  std::filesystem::path cwd = {});
    ~EngineProcess();

    void send_line(const std::string& line);
    // Sends {"jsonrpc":"2.0","id":id,"method":…,"params":…}.
    void request(const base::json& id, const std::string& method,
                 const base::json& params = base::json::object());
    // Next output line, or nothing when the output ends or the time runs out.
    std::optional<std::string> read_line(
        std::chrono::milliseconds timeout = std::chrono::seconds(30));
    std::optional<base::json> read_json(
        std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Reads lines until the response with this id, keeping notifications aside.
    base::json response(const base::json& id,
                        std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // Calls a method and returns its response.
    base::json call(const std::string& method, const base::json& params = base::json::object());
    const std::vector<base::json>& notifications() const { return notifications_; }
    pid_t pid() const { return child_.pid(); }

    void close_input();
    // Waits for the exit; the exit code.
    int wait();
    std::string read_all_stderr();

  private:
    base::Child child_;
    std::string buffer_;
    // How much of `buffer_` is known to hold no line end.
    size_t scanned_ = 0;
    bool eof_ = false;
    std::vector<base::json> notifications_;
    int next_id_ = 1;
};

}  // namespace lumvane::testing
