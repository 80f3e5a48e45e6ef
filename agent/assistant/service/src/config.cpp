#include "assistant/service/config.h"

#include <sys/stat.h>

#include <optional>
#include <string_view>

#include "assistant/cli/runner.h"
#include "base/process.h"
#include "base/text.h"
#include "core/defaults.h"
#include "core/git/git.h"

namespace lumvane::assistant::service {

namespace fs = std::filesystem;

namespace {

bool is_regular_file(const fs::path& p, bool needs_exec) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return !needs_exec || (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

fs::path expand_home(const std::string& place, const std::string& home) {
    if (place == "~") return home;
    if (place.starts_with("~/")) return fs::path(home) / place.substr(2);
    return place;
}

std::optional<fs::path> find_program(const std::optional<fs::path>& configured,
                                     const std::vector<std::string>& places,
                                     const std::string& home) {
    if (configured) {
        if (is_regular_file(*configured, false)) return *configured;
        return std::nullopt;
    }
    for (const auto& place : places) {
        fs::path candidate = expand_home(place, home);
        if (is_regular_file(candidate, true)) return candidate;
    }
    return std::nullopt;
}

// The engine's own variables: its settings, and the account plumbing
// (LUMVANE_GIT_TOKEN, LUMVANE_GIT_USER) that an older engine or a wrapper
// may have left in its environment. None of them is the assistant's
// business, and the token must never reach the commands it runs.
const std::vector<std::string> kEngineOwn = {"LUMVANE_*"};

// The last component of a home path, ignoring trailing "/".
std::optional<std::string> last_component(std::string_view path) {
    while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
    auto slash = path.rfind('/');
    std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (last.empty() || last == "." || last == "..") return std::nullopt;
    return std::string(last);
}

// The engine's environment as text, with PATH led by the usual install folders
// and "USER" taken from the home folder's last component when it has none.
// Chats and one-shot AI runs both start the program with it.
// The variables that would point the program's own git runs at another
// repository (a calling shell's or hook's GIT_DIR…) are left out, as for the
// engine's git, and so is the configuration a calling git passes on
// (GIT_CONFIG_PARAMETERS, which may name a credential helper). The program's
// guards come last (`runner::add_program_guards`).
Environment child_environment(const Environment& engine_env, const std::string& home) {
    Environment env;
    const std::vector<std::string>& inherited = lumvane::core::inherited_git_variables();
    for (const auto& [name, value] : engine_env) {
        if (lumvane::base::env_name_matches(name, inherited)) continue;
        if (lumvane::base::env_name_matches(name, kEngineOwn)) continue;
        if (lumvane::base::is_valid_utf8(name) && lumvane::base::is_valid_utf8(value))
            env.emplace(name, value);
    }
    std::string old_path = "/usr/bin:/bin";
    if (auto it = env.find("PATH"); it != env.end()) {
        old_path = it->second;
        env.erase(it);
    }
    env["PATH"] = "/opt/homebrew/bin:/usr/local/bin:" + home + "/.local/bin:" + old_path;
    if (!env.contains("USER")) {
        if (auto it = env.find("HOME"); it != env.end()) {
            if (auto user = last_component(it->second)) env["USER"] = *user;
        }
    }
    lumvane::assistant::cli::runner::add_program_guards(env);
    return env;
}

}  // namespace

std::string home_text(const Environment& env) {
    if (auto it = env.find("HOME"); it != env.end()) return it->second;
    if (auto it = env.find("USERPROFILE"); it != env.end()) return it->second;
    return "";
}

std::optional<Config> Config::detect_in(const std::optional<fs::path>& configured,
                                        const fs::path& data_dir, const Environment& engine_env,
                                        const std::vector<std::string>& places) {
    std::string home = home_text(engine_env);
    auto program = find_program(configured, places, home);
    if (!program) return std::nullopt;
    return Config{*program, {}, home, data_dir, child_environment(engine_env, home)};
}

std::optional<Config> Config::detect(const std::optional<fs::path>& configured,
                                     const fs::path& data_dir) {
    return detect_in(configured, data_dir, lumvane::base::current_environment(), kInstallPlaces);
}

lumvane::core::Error claude_not_found() {
    return lumvane::core::Error::make(lumvane::core::ErrorCode::ClaudeNotFound,
                                      std::string("No se encuentra Claude Code. Instálalo (") +
                                          lumvane::core::defaults::kClaudeInstallPage +
                                          ") e inicia sesión, o indica su ruta en Ajustes.");
}

}  // namespace lumvane::assistant::service
