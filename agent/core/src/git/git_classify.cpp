#include <array>

#include "base/text.h"
#include "core/git/git.h"

namespace lumvane::core {
namespace {

struct Group {
    std::vector<std::string_view> patterns;
    ErrorCode code;
    std::string_view message;
    bool network_only;
};

const std::vector<Group>& groups() {
    static const std::vector<Group> kGroups = {
        {{"not a git repository"},
         ErrorCode::NotARepository,
         "La carpeta no es un repositorio Git.",
         false},
        {{"authentication failed", "could not read username", "could not read password",
          "terminal prompts disabled", "permission denied (publickey",
          "host key verification failed", "the requested url returned error: 403",
          "the requested url returned error: 401", "invalid username or password"},
         ErrorCode::AuthFailed,
         "No se pudo autenticar con el servidor remoto. Revisa tus credenciales (llavero del "
         "sistema, token o clave SSH).",
         false},
        {{"could not resolve host", "unable to access", "connection refused",
          "connection timed out", "operation timed out", "network is unreachable",
          "could not read from remote repository"},
         ErrorCode::NetworkFailed,
         "No se pudo conectar con el servidor remoto. Comprueba tu conexión.",
         true},
        {{"conflict", "automatic merge failed"},
         ErrorCode::Conflict,
         "Hay conflictos que debes resolver.",
         false},
        {{"would be overwritten", "please commit your changes or stash them", "your local changes"},
         ErrorCode::DirtyWorktree,
         "Tienes cambios sin guardar que se sobrescribirían. Haz un commit o descártalos antes de "
         "continuar.",
         false},
        {{"no upstream", "has no upstream branch", "no tracking information"},
         ErrorCode::NoUpstream,
         "La rama no está vinculada a una rama remota.",
         false},
        {{"index.lock"},
         ErrorCode::RepoBusy,
         "Otro programa está usando el repositorio (index.lock). Espera a que termine e "
         "inténtalo de nuevo.",
         false},
    };
    return kGroups;
}

std::string strip_prefixes(std::string_view line) {
    while (line.starts_with("fatal: ")) line.remove_prefix(7);
    while (line.starts_with("error: ")) line.remove_prefix(7);
    return std::string(line);
}

}  // namespace

Error classify(std::string_view stderr_text, const std::vector<std::string>& args, bool network) {
    using namespace lumvane::base;
    std::string detail(trim(stderr_text));
    std::string lower = to_lower(stderr_text);
    for (const auto& g : groups()) {
        if (g.network_only && !network) continue;
        for (auto p : g.patterns) {
            if (lower.find(p) != std::string::npos) {
                return Error::make(g.code, g.message).with_detail(detail);
            }
        }
    }
    std::string line = "error desconocido";
    for (auto l : split_lines(detail)) {
        if (!trim(l).empty()) {
            line = strip_prefixes(l);
            break;
        }
    }
    std::string sub = args.empty() ? std::string() : args.front();
    return Error::make(ErrorCode::GitFailed, format("Git no pudo completar `{}`: {}", {sub, line}))
        .with_detail(detail);
}

bool version_at_least_2_38(std::string_view version) {
    std::array<uint64_t, 2> nums{0, 0};
    size_t found = 0;
    size_t i = 0;
    while (i < version.size() && found < 2) {
        if (version[i] < '0' || version[i] > '9') {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < version.size() && version[j] >= '0' && version[j] <= '9') ++j;
        std::string_view run = version.substr(i, j - i);
        uint64_t v = 0;
        bool fits = run.size() <= 10;
        for (char c : run) v = v * 10 + static_cast<uint64_t>(c - '0');
        nums[found++] = (fits && v <= 0xFFFFFFFFull) ? v : 0;
        i = j;
    }
    return nums[0] > 2 || (nums[0] == 2 && nums[1] >= 38);
}

}  // namespace lumvane::core
