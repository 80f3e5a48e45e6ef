#include "assistant/chat/git.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "base/process.h"
#include "base/text.h"

namespace engine::git {

namespace {

// "git" found through PATH, as a shell would.
std::string en_path() {
    const char* path = std::getenv("PATH");
    std::string_view resto = path ? path : "";
    while (!resto.empty()) {
        size_t fin = resto.find(':');
        std::string_view carpeta = resto.substr(0, fin);
        resto = fin == std::string_view::npos ? std::string_view() : resto.substr(fin + 1);
        if (carpeta.empty()) continue;
        std::string candidato = std::string(carpeta) + "/git";
        if (::access(candidato.c_str(), X_OK) == 0) return candidato;
    }
    return "git";
}

}  // namespace

std::optional<std::string> git(const std::vector<std::string>& args,
                               const std::filesystem::path& folder) {
    struct stat info {};
    lumvane::base::SpawnSpec spec;
    spec.program = ::stat("/usr/bin/git", &info) == 0 ? "/usr/bin/git" : en_path();
    spec.args = {"--no-optional-locks", "-c", "core.quotepath=false"};
    spec.args.insert(spec.args.end(), args.begin(), args.end());
    spec.cwd = folder;
    auto salida = lumvane::base::run_capture(spec);
    if (!salida || salida->exit_code != 0) return std::nullopt;
    return std::string(lumvane::base::trim(lumvane::base::lossy_utf8(salida->out)));
}

}  // namespace engine::git
