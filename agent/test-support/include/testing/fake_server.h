#pragma once
// Runs one of the Python fakes of agent/tests/fakes on 127.0.0.1 and learns its
// port from the first line it prints. The fake is killed when this is dropped.

#include <filesystem>
#include <string>
#include <vector>

#include "base/process.h"

namespace lumvane::testing {

// The folder holding the fakes' scripts.
std::filesystem::path fakes_dir();

class FakeServer {
  public:
    FakeServer(const std::string& script, std::vector<std::string> args);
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
