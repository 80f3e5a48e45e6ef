#pragma once
// A fake outside service: a small Python program under agent/tests/fakes that
// binds 127.0.0.1 on an ephemeral port, prints the port and serves until its
// standard input closes.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/process.h"

namespace lumvane::testing {

// The folder holding the fake services.
std::filesystem::path fakes_dir();

// The requests a fake wrote to its log, one JSON value per line; none when
// there is no log yet.
std::vector<base::json> read_json_lines(const std::filesystem::path& log);

class FakeService {
  public:
    // Starts `python3 <fakes_dir>/<script> args…` with `env` set on top of the
    // test's environment (for what must not show on a command line); throws
    // when it prints no port.
    FakeService(const std::string& script, std::vector<std::string> args = {},
                std::vector<std::pair<std::string, std::string>> env = {});
    ~FakeService();
    FakeService(const FakeService&) = delete;
    FakeService& operator=(const FakeService&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>"
    std::string base_url() const;

  private:
    base::Child child_;
    int port_ = 0;
};

}  // namespace lumvane::testing
