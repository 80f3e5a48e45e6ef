// The session, command and agent lists; their files are read on the
// request's own thread.
#include <algorithm>

#include "assistant/catalog/agents.h"
#include "assistant/catalog/commands.h"
#include "assistant/service/claude.h"
#include "assistant/transcripts/paths.h"
#include "base/text.h"
#include "base/time.h"

namespace lumvane::assistant::service {

namespace fs = std::filesystem;

// Scans the transcripts, keeps the groups that belong to this repo and returns their sessions
// newest first. sessions() turns the result into JSON, and open() searches it for a session id.
std::vector<lumvane::assistant::transcripts::index::SessionSummary> Claude::summaries(
    const fs::path& repo) {
    const fs::path chats_root = config_.data_dir / "claude-chats";
    auto groups = lumvane::assistant::transcripts::index::scan(
        repo, config_.home / ".claude" / "projects", chats_root, session_cache_);
    // Group paths are compared with the normalized folder, so a repo given in another spelling
    // still has to pass through normalize() first.
    const fs::path folder = lumvane::assistant::transcripts::paths::normalize(repo);
    std::vector<lumvane::assistant::transcripts::index::SessionSummary> out;
    // The loop goes on after a match, because several group keys can carry the same path.
    for (auto& [key, list] : groups)
        if (key.path == folder) out.insert(out.end(), list.begin(), list.end());
    // The sort is stable, so sessions with equal modified times keep the order in which the groups
    // listed them.
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return a.modified > b.modified; });
    return out;
}

// A missing preview or worktree is sent as an explicit null, so the keys are present in every
// entry.
json Claude::sessions(const fs::path& repo) {
    json list = json::array();
    for (const auto& s : summaries(repo))
        list.push_back(json{{"sessionId", s.id},
                            {"title", s.title},
                            {"modified", lumvane::base::format_rfc3339_millis(s.modified)},
                            {"preview", s.preview ? json(*s.preview) : json(nullptr)},
                            {"worktree", s.worktree ? json(*s.worktree) : json(nullptr)}});
    return json{{"sessions", std::move(list)}};
}

json Claude::commands(const fs::path& repo, const std::string& draft) {
    std::vector<std::string> reported_ones;
    // The stored list counts only if it is an array made up of strings. One element of another
    // type drops the whole list, since get() would throw on it, and the catalog then receives an
    // empty list.
    if (preferences_)
        if (auto v = preferences_->value("slashCommands");
            v && v->is_array() &&
            std::all_of(v->begin(), v->end(), [](const json& e) { return e.is_string(); }))
            reported_ones = v->get<std::vector<std::string>>();
    auto all =
        lumvane::assistant::catalog::commands::command_list(config_.home, repo, reported_ones);
    json list = json::array();
    for (const auto& c :
         lumvane::assistant::catalog::commands::suggestions(all, std::string_view(draft)))
        list.push_back(json{{"name", c.name},
                            {"description", c.description ? json(*c.description) : json(nullptr)},
                            {"argumentHint", nullptr}});
    return json{{"commands", std::move(list)}};
}

// The agents keep the order load() gives them. An agent without a model has null there.
json Claude::agents(const fs::path& repo) {
    json list = json::array();
    for (const auto& a : lumvane::assistant::catalog::agents::load(config_.home, repo))
        list.push_back(json{
            {"name", a.name},
            {"description", a.description},
            {"model", a.model ? json(*a.model) : json(nullptr)},
            {"source", std::string(lumvane::assistant::catalog::agents::source_name(a.source))}});
    return json{{"agents", std::move(list)}};
}

}  // namespace lumvane::assistant::service
