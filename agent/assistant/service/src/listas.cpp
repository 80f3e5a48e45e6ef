// The session, command and agent lists; their files are read on the
// request's own thread.
#include <algorithm>

#include "base/text.h"
#include "base/time.h"
#include "assistant/catalog/agentes.h"
#include "assistant/catalog/comandos.h"
#include "assistant/transcripts/rutas.h"
#include "assistant/service/claude.h"

namespace lumvane_claude::motor {

namespace fs = std::filesystem;

// Scans the stored sessions, keeps the groups whose path equals the repository's, and returns them
// newest first. Several groups may share that path, so their lists are joined before sorting.
std::vector<cc_store::indice::SessionSummary> Claude::resumenes(const fs::path& repo) {
    const fs::path chats_root = config_.data_dir / "claude-chats";
    auto grupos = cc_store::indice::scan(repo, config_.home / ".claude" / "projects", chats_root,
                                         session_cache_);
    // The comparison below is exact, so the path is normalized first; otherwise another spelling
    // of the same folder could match nothing.
    const fs::path carpeta = cc_store::rutas::normalizar(repo);
    std::vector<cc_store::indice::SessionSummary> out;
    for (auto& [clave, lista] : grupos)
        if (clave.path == carpeta) out.insert(out.end(), lista.begin(), lista.end());
    // The stable sort keeps the scan's order for sessions with equal modification times.
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return a.modified > b.modified; });
    return out;
}

// Sessions without a preview or worktree keep those keys, set to null.
json Claude::sessions(const fs::path& repo) {
    json lista = json::array();
    for (const auto& s : resumenes(repo))
        lista.push_back(json{{"sessionId", s.id},
                             {"title", s.title},
                             {"modified", lumvane::base::format_rfc3339_millis(s.modified)},
                             {"preview", s.preview ? json(*s.preview) : json(nullptr)},
                             {"worktree", s.worktree ? json(*s.worktree) : json(nullptr)}});
    return json{{"sessions", std::move(lista)}};
}

// Combines the command names saved in the preferences with those found for the home and repository
// folders, then lets the draft text select which to suggest.
json Claude::commands(const fs::path& repo, const std::string& draft) {
    std::vector<std::string> reportados;
    // The saved value is used only when it is an array made up of strings, because the conversion
    // would throw on another type. With no preferences, or a value of another shape, the list
    // stays empty and the lookup goes on without it.
    if (preferences_)
        if (auto v = preferences_->value("slashCommands");
            v && v->is_array() &&
            std::all_of(v->begin(), v->end(), [](const json& e) { return e.is_string(); }))
            reportados = v->get<std::vector<std::string>>();
    auto todos = catalog::comandos::command_list(config_.home, repo, reportados);
    json lista = json::array();
    for (const auto& c : catalog::comandos::suggestions(todos, std::string_view(draft)))
        lista.push_back(json{{"name", c.name},
                             {"description", c.description ? json(*c.description) : json(nullptr)},
                             {"argumentHint", nullptr}});
    return json{{"commands", std::move(lista)}};
}

// Loads the agents afresh on each call, so edits to their definitions show up on the next request.
// An agent that names no model gets null.
json Claude::agents(const fs::path& repo) {
    json lista = json::array();
    for (const auto& a : catalog::agentes::load(config_.home, repo))
        lista.push_back(json{{"name", a.name},
                             {"description", a.description},
                             {"model", a.model ? json(*a.model) : json(nullptr)},
                             {"source", std::string(catalog::agentes::source_name(a.source))}});
    return json{{"agents", std::move(lista)}};
}

}  // namespace lumvane_claude::motor
