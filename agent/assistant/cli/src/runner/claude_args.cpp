#include "assistant/cli/runner/claude_args.h"

#include <algorithm>

#include "assistant/cli/json.h"

namespace lumvane::assistant::cli::runner::claude_args {

void add_flag(std::vector<std::string>& args, std::string_view flag, std::string_view value) {
    args.emplace_back(flag);
    args.emplace_back(value);
}

namespace {

// A path a rule would read as a pattern is left out: the engine still asks
// about it whenever the program does.
bool plain_path(const std::string& path) {
    return path.starts_with('/') && path.find_first_of("*?[]{}()!#\\") == std::string::npos;
}

// Rules that make the program ask before any edit (its Edit rules cover
// Write and NotebookEdit too) inside a `.git` folder below its own, or
// inside the repository's git folders wherever they are; before any read or
// edit of a protected place, a file or a folder, Git's global configuration
// among them (the program would run `git config --get` unasked, and the
// engine tells which `git config` reads stay in the repository); and the
// request's own.
Json ask_rules(const RunRequest& r) {
    Json rules = Json::array({"Edit(**/.git/**)"});
    for (const std::string& folder : r.git_folders)
        if (plain_path(folder)) rules.push_back("Edit(/" + folder + "/**)");
    if (!r.protected_places.empty()) {
        // Global options before the verb too (`git --no-pager config`, `git -C . config`).
        for (const char* rule :
             {"Bash(git config:*)", "Bash(git -* config)", "Bash(git -* config *)"})
            rules.push_back(rule);
    }
    for (const std::string& place : r.protected_places) {
        if (!plain_path(place)) continue;
        for (const char* tool : {"Edit", "Read"}) {
            rules.push_back(std::string(tool) + "(/" + place + ")");
            rules.push_back(std::string(tool) + "(/" + place + "/**)");
        }
    }
    for (const std::string& rule : r.ask_rules) rules.push_back(rule);
    return rules;
}

}  // namespace

std::optional<std::string> settings(const RunRequest& r) {
    const bool asks = !r.git_folders.empty() || !r.protected_places.empty() || !r.ask_rules.empty();
    if (!r.worktree_base_head && !asks && !r.gate) return r.settings;
    Json start = Json::object();
    if (r.settings) {
        Json read_ = Json::parse(*r.settings, nullptr, false);
        if (read_.is_discarded() || !read_.is_object()) return r.settings;
        start = std::move(read_);
    }
    if (r.worktree_base_head) {
        Json worktree = Json::object();
        if (const Json* w = json::object(start, "worktree")) worktree = *w;
        if (!worktree.contains("baseRef")) worktree["baseRef"] = "head";
        start["worktree"] = std::move(worktree);
    }
    if (r.gate) {
        // The program's bare mode runs no hook at all, the engine's gate
        // neither; the environment of these settings outranks every other
        // source's (the user's and the repository's `env`, the process's).
        Json env = Json::object();
        if (const Json* e = json::object(start, "env")) env = *e;
        env["CLAUDE_CODE_SIMPLE"] = "0";
        start["env"] = std::move(env);
    }
    if (asks) {
        Json permissions = Json::object();
        if (const Json* p = json::object(start, "permissions")) permissions = *p;
        Json ask = Json::array();
        if (auto it = permissions.find("ask"); it != permissions.end() && it->is_array()) ask = *it;
        for (Json& rule : ask_rules(r)) ask.push_back(std::move(rule));
        permissions["ask"] = std::move(ask);
        start["permissions"] = std::move(permissions);
    }
    return json::as_escaped_text(start);
}

std::vector<std::string> build(const RunRequest& r) {
    std::vector<std::string> a = {"-p",
                                  "--input-format",
                                  "stream-json",
                                  "--output-format",
                                  "stream-json",
                                  "--verbose",
                                  "--include-partial-messages",
                                  "--replay-user-messages",
                                  "--permission-prompt-tool",
                                  "stdio"};
    if (r.resume) add_flag(a, "--resume", *r.resume);
    if (r.fork_session) a.emplace_back("--fork-session");
    if (!r.resume && r.worktree) a.emplace_back("--worktree");
    if (r.model) add_flag(a, "--model", *r.model);
    if (r.permission_mode) add_flag(a, "--permission-mode", *r.permission_mode);
    if (r.agents) add_flag(a, "--agents", *r.agents);
    if (r.agent) add_flag(a, "--agent", *r.agent);
    if (r.isolated) {
        add_flag(a, "--setting-sources", r.untrusted_settings ? "" : "project,local");
        a.emplace_back("--strict-mcp-config");
    } else if (r.untrusted_settings) {
        // Only the user's own settings: the project's files, its .mcp.json
        // included, are never read.
        add_flag(a, "--setting-sources", "user");
    }
    if (auto text = settings(r)) add_flag(a, "--settings", *text);
    if (r.effort) add_flag(a, "--effort", *r.effort);
    if (r.autocompact) {
        add_flag(a, "--autocompact",
                 std::to_string(std::clamp<int64_t>(*r.autocompact, 100'000, 1'000'000)));
    }
    if (r.append_system_prompt && !r.append_system_prompt->empty())
        add_flag(a, "--append-system-prompt", *r.append_system_prompt);
    if (!r.disallowed_tools.empty()) {
        std::string names;
        for (const auto& n : r.disallowed_tools) {
            if (!names.empty()) names += ',';
            names += n;
        }
        add_flag(a, "--disallowedTools", names);
    }
    for (const auto& dir : r.add_dirs)
        if (!dir.empty()) add_flag(a, "--add-dir", dir);
    if (r.prompt_suggestions) a.emplace_back("--prompt-suggestions");
    return a;
}

}  // namespace lumvane::assistant::cli::runner::claude_args
