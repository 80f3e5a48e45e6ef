#pragma once
// Runs one of the loopback fakes under agent/tests/fakes for a test.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/process.h"

namespace lumvane::testing {

// The folder that holds the fakes' scripts.
std::filesystem::path fakes_dir();

class FakeServer {
  public:
    // Starts the script with python3 and the given environment on top of the
    // test's own; waits for the port it prints first. Throws when it fails.
    FakeServer(const std::string& script, std::vector<std::pair<std::string, std::string>> env);
    ~FakeServer();
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>"
    std::string base_url() const;

  private:
    base::Child child_;
    int port_ = 0;
};

}  // namespace lumvane::testing
