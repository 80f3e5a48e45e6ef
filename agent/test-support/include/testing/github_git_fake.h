#pragma once
// A smart-HTTP git server standing in for github.com. git reaches it honestly
// by its https address: a test-only global configuration sends git through a
// loopback proxy (the fake itself), which answers with a github.com
// certificate from a test authority that git is told to trust.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"
#include "testing/fake_service.h"
#include "testing/temp_dir.h"

namespace lumvane::testing {

class GithubGitFake {
  public:
    // Every request must carry `user` and `token` as HTTP Basic credentials.
    // An authenticated request under the first path of a redirect is sent on
    // to the second path on the fake's own plain loopback address, a host
    // other than github.com.
    GithubGitFake(const std::string& user, const std::string& token,
                  const std::vector<std::pair<std::string, std::string>>& redirects = {});

    // A bare repository served as "https://github.com/<owner>/<name>.git".
    std::filesystem::path bare(const std::string& owner, const std::string& name);
    static std::string url(const std::string& owner, const std::string& name);

    // The variables that point git at the fake (global configuration,
    // no system configuration, the test authority, no proxy exclusions).
    std::vector<std::pair<std::string, std::string>> git_env() const;

    // One JSON object per request served so far: "method", "host", "path",
    // "tls" (false for plain http), "auth" ("ok", "missing", "wrong"),
    // "tokenInPath", "tokenInCommandLines".
    std::vector<base::json> requests() const;

  private:
    TempDir dir_;
    std::unique_ptr<FakeService> server_;
};

// Every file under `root` whose bytes contain `needle`.
std::vector<std::filesystem::path> files_containing(const std::filesystem::path& root,
                                                    const std::string& needle);

}  // namespace lumvane::testing
