// Reading a failed push by git's own line for the pushed branch.
#include <optional>
#include <string>
#include <string_view>

#include "base/text.h"
#include "core/git/git.h"
#include "core/git/remote.h"

namespace lumvane::core::remote {

namespace {

using lumvane::base::trim;

// git prints one line per ref it could not update, a flag and a summary
// before the names (which hold no spaces) and its reason in parentheses:
// " ! [rejected]        main -> main (fetch first)".
struct Refusal {
    bool by_remote = false;
    std::string_view line;
};

std::optional<Refusal> refusal(std::string_view line) {
    std::string_view rest = trim(line);
    for (auto [summary, by_remote] : {std::pair<std::string_view, bool>{"! [rejected] ", false},
                                      {"! [remote rejected] ", true}}) {
        if (rest.starts_with(summary)) return Refusal{by_remote, rest};
    }
    return std::nullopt;
}

// What a terminal would show of a line the remote rewrote with "\r".
std::string_view shown(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    const size_t cr = line.rfind('\r');
    return cr == std::string_view::npos ? line : line.substr(cr + 1);
}

}  // namespace

Error push_error(Error error, bool hook_failed) {
    // A refusing pre-push hook may print anything.
    if (hook_failed) return error;
    const std::string detail = error.detail.value_or("");
    std::string said;
    bool refused = false;
    for (std::string_view raw : lumvane::base::split_lines(detail)) {
        const std::string_view line = shown(raw);
        // Where a flood of the remote's lines was left out.
        if (line.starts_with("remote:") || is_omission_note(line)) {
            said.append(line).push_back('\n');
            continue;
        }
        const auto r = refusal(line);
        if (!r) continue;
        if (!r->by_remote) {
            return Error::make(ErrorCode::GitFailed,
                               "El remoto tiene cambios que no tienes. Descárgalos (Pull) antes "
                               "de subir los tuyos.")
                .with_detail(detail);
        }
        refused = true;
        said.append(r->line).push_back('\n');
    }
    if (!refused) return error;
    said.pop_back();
    return Error::make(ErrorCode::GitFailed,
                       "El remoto rechazó la subida. Su motivo está en los detalles.")
        .with_detail(std::move(said));
}

}  // namespace lumvane::core::remote
