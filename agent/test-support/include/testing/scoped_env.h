#pragma once
// Environment changes for the span of one test, undone afterwards.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lumvane::testing {

class ScopedEnv {
  public:
    // A value of nothing removes the variable.
    explicit ScopedEnv(std::vector<std::pair<std::string, std::optional<std::string>>> changes);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace lumvane::testing
