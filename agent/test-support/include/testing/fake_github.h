#pragma once
// The fake GitHub (agent/tests/fakes/fake_github.py) with its scenario, its
// request log and the folder of the bare repositories it creates.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/json.h"
#include "testing/fake_service.h"
#include "testing/temp_dir.h"

namespace lumvane::testing {

class FakeGithub {
  public:
    // See the script for the scenario's keys. Created repositories go to
    // `repos` as <login>/<name>.git (a folder of the fake's own when empty).
    explicit FakeGithub(const base::json& scenario = base::json::object(),
                        std::filesystem::path repos = {});

    // One scripted answer of the scenario's "routes".
    static base::json answer(int status, base::json body) {
        return base::json{{"status", status}, {"json", std::move(body)}};
    }

    // The web base (device sign-in) and the REST base.
    std::string web() const { return server_->base_url(); }
    std::string api() const { return server_->base_url() + "/api"; }
    // Every request received so far, oldest first.
    std::vector<base::json> requests() const;
    // The requests to one "METHOD /path".
    std::vector<base::json> requests_to(const std::string& method, const std::string& path) const;
    // Waits until a request to "METHOD /path" has arrived; false after 30 s.
    bool wait_for_request(const std::string& method, const std::string& path) const;
    // Where a created repository's bare copy lives.
    std::filesystem::path bare(const std::string& login, const std::string& name) const;
    // A file that a "gate" of the scenario may wait for; open_gate creates it.
    std::filesystem::path gate() const { return dir_ / "gate"; }
    void open_gate() const;

  private:
    TempDir dir_;
    std::filesystem::path repos_;
    std::unique_ptr<FakeService> server_;
};

}  // namespace lumvane::testing
