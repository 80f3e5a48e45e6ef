#include "assistant/cli/runner/claude_args.h"

#include <algorithm>

#include "assistant/cli/json.h"

namespace lumvane::assistant::cli::runner::claude_args {

void add_flag(std::vector<std::string>& args, std::string_view flag, std::string_view value) {
    args.emplace_back(flag);
    args.emplace_back(value);
}

std::optional<std::string> settings(const RunRequest& r) {
    if (!r.worktree_base_head) return r.settings;
    Json start = Json::object();
    if (r.settings) {
        Json read_ = Json::parse(*r.settings, nullptr, false);
        if (read_.is_discarded() || !read_.is_object()) return r.settings;
        start = std::move(read_);
    }
    Json worktree = Json::object();
    if (const Json* w = json::object(start, "worktree")) worktree = *w;
    if (!worktree.contains("baseRef")) worktree["baseRef"] = "head";
    start["worktree"] = std::move(worktree);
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
