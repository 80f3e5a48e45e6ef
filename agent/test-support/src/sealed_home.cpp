#include "testing/sealed_home.h"

#include <stdlib.h>

#include <stdexcept>
#include <system_error>

namespace lumvane::testing {

namespace fs = std::filesystem;

namespace {

// Owns the folder for the program's whole run.
class Home {
  public:
    Home() {
        std::error_code ec;
        fs::path tmp = fs::temp_directory_path(ec);
        std::string pattern = ((ec ? fs::path("/tmp") : tmp) / "lumvane-home-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a test home");
        path_ = pattern;
        fs::create_directories(path_ / ".config");
    }
    ~Home() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

bool process_sealed = false;

}  // namespace

const fs::path& sealed_home() {
    static const Home home;
    return home.path();
}

std::vector<std::pair<std::string, std::string>> sealed_git_environment() {
    // A sealed program's own environment already holds them, or what a test
    // put in their place on purpose.
    if (process_sealed) return {};
    const fs::path& home = sealed_home();
    return {{"HOME", home.string()},
            {"XDG_CONFIG_HOME", (home / ".config").string()},
            {"GIT_CONFIG_GLOBAL", (home / ".gitconfig").string()},
            {"GIT_CONFIG_NOSYSTEM", "1"}};
}

void seal_environment() {
    for (const auto& [name, value] : sealed_git_environment()) {
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    process_sealed = true;
}

}  // namespace lumvane::testing
