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
        // A remote in a folder that was moved or removed: not a network failure.
        {{"does not appear to be a git repository", "repository '' does not exist"},
         ErrorCode::NotFound,
         "La carpeta del remoto no existe o no tiene un repositorio Git.",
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

// What git prints of its own that a merge's outcome shows in: only the
// commands that merge print these unprefixed lines.
bool merges(std::string_view sub) {
    for (std::string_view m : {"merge", "pull", "cherry-pick", "revert", "rebase", "stash", "am"}) {
        if (sub == m) return true;
    }
    return false;
}

// A line that git (or the ssh it runs) writes as its own message; anything
// else on standard error is a hook's or a remote's output, or a list of paths.
// What git relays from the remote starts with "remote:", whatever follows.
bool own_line(std::string_view line, bool merging) {
    if (line.starts_with("remote:")) return false;
    for (std::string_view prefix : {"fatal: ", "error: ", "warning: ", "hint: "}) {
        if (line.starts_with(prefix)) return true;
    }
    if (line.starts_with("There is no tracking information for the current branch") ||
        line.starts_with("Host key verification failed") ||
        line.find("Permission denied (publickey") != std::string_view::npos) {
        return true;
    }
    return merging &&
           (line.starts_with("CONFLICT (") || line.starts_with("Automatic merge failed"));
}

bool opens_quote(std::string_view line, size_t at) {
    return at == 0 || std::string_view(" (=:").find(line[at - 1]) != std::string_view::npos;
}

bool closes_quote(std::string_view line, size_t at) {
    return at + 1 == line.size() ||
           std::string_view(" :,.;)").find(line[at + 1]) != std::string_view::npos;
}

// git quotes what it names ('path', 'ref', 'url'): the quoted text is taken
// out, except the file name of a lock file, which is git's own.
std::string without_quoted(std::string_view line) {
    std::string out;
    size_t i = 0;
    while (i < line.size()) {
        size_t open = line.find('\'', i);
        while (open != std::string_view::npos && !opens_quote(line, open)) {
            open = line.find('\'', open + 1);
        }
        if (open == std::string_view::npos) break;
        size_t close = line.find('\'', open + 1);
        while (close != std::string_view::npos && !closes_quote(line, close)) {
            close = line.find('\'', close + 1);
        }
        if (close == std::string_view::npos) break;
        out.append(line.substr(i, open - i));
        std::string_view quoted = line.substr(open + 1, close - open - 1);
        out.push_back('\'');
        if (quoted.ends_with(".lock")) {
            size_t slash = quoted.rfind('/');
            out.append(slash == std::string_view::npos ? quoted : quoted.substr(slash + 1));
        }
        out.push_back('\'');
        i = close + 1;
    }
    out.append(line.substr(i));
    return out;
}

// The text the groups are matched against: git's own message lines, lower-
// cased, without the run's folder and the names git quotes.
std::string matched_text(std::string_view text, std::string_view sub, const std::string& folder) {
    const bool merging = merges(sub);
    std::string out;
    for (std::string_view raw : lumvane::base::split_lines(text)) {
        if (!own_line(raw, merging)) continue;
        std::string line(raw);
        if (!folder.empty()) {
            for (size_t at = line.find(folder); at != std::string::npos;
                 at = line.find(folder, at)) {
                line.erase(at, folder.size());
            }
        }
        out += without_quoted(line);
        out.push_back('\n');
    }
    return lumvane::base::to_lower(out);
}

// A message is a sentence: a line of any length (a remote's) is cut, at a
// character's start, the detail keeping what follows.
constexpr size_t kLongestMessageLine = 300;

std::string strip_prefixes(std::string_view line) {
    while (line.starts_with("fatal: ")) line.remove_prefix(7);
    while (line.starts_with("error: ")) line.remove_prefix(7);
    if (line.size() <= kLongestMessageLine) return std::string(line);
    size_t end = kLongestMessageLine;
    while (end > 0 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) --end;
    return std::string(line.substr(0, end)) + "…";
}

// The line the plain failure quotes: git's own statement of it ("fatal:",
// "error:"), never the progress lines a network run prints before it; else
// the first line there is.
std::string message_line(std::string_view detail) {
    std::string_view first;
    for (std::string_view line : lumvane::base::split_lines(detail)) {
        if (line.starts_with("fatal: ") || line.starts_with("error: ")) {
            return strip_prefixes(line);
        }
        if (first.empty() && !lumvane::base::trim(line).empty()) first = line;
    }
    return first.empty() ? std::string("error desconocido") : strip_prefixes(first);
}

}  // namespace

Error classify(std::string_view stderr_text, const std::vector<std::string>& args, bool network,
               const std::filesystem::path& folder, bool hook_failed) {
    using namespace lumvane::base;
    std::string detail(trim(stderr_text));
    std::string sub = args.empty() ? std::string() : args.front();
    // A hook's lines take git's forms as they please: none of them is git's.
    std::string lower =
        hook_failed ? std::string() : matched_text(stderr_text, sub, folder.string());
    for (const auto& g : groups()) {
        if (g.network_only && !network) continue;
        for (auto p : g.patterns) {
            if (lower.find(p) != std::string::npos) {
                return Error::make(g.code, g.message).with_detail(detail);
            }
        }
    }
    return Error::make(ErrorCode::GitFailed,
                       format("Git no pudo completar `{}`: {}", {sub, message_line(detail)}))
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
