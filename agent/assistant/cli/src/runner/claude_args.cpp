#include "assistant/cli/runner/claude_args.h"

#include <algorithm>

#include "assistant/cli/json.h"

namespace cc_cli::runner::claude_args {

void par(std::vector<std::string>& args, std::string_view flag, std::string_view value) {
    args.emplace_back(flag);
    args.emplace_back(value);
}

std::optional<std::string> ajustes(const RunRequest& r) {
    if (!r.worktree_base_head) return r.settings;
    Json inicio = Json::object();
    if (r.settings) {
        Json leido = Json::parse(*r.settings, nullptr, false);
        if (leido.is_discarded() || !leido.is_object()) return r.settings;
        inicio = std::move(leido);
    }
    Json worktree = Json::object();
    if (const Json* w = json::objeto(inicio, "worktree")) worktree = *w;
    if (!worktree.contains("baseRef")) worktree["baseRef"] = "head";
    inicio["worktree"] = std::move(worktree);
    return json::como_texto_escapado(inicio);
}

std::vector<std::string> construir(const RunRequest& r) {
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
    if (r.resume) par(a, "--resume", *r.resume);
    if (r.fork_session) a.emplace_back("--fork-session");
    if (!r.resume && r.worktree) a.emplace_back("--worktree");
    if (r.model) par(a, "--model", *r.model);
    if (r.permission_mode) par(a, "--permission-mode", *r.permission_mode);
    if (r.agents) par(a, "--agents", *r.agents);
    if (r.agent) par(a, "--agent", *r.agent);
    if (r.isolated) {
        par(a, "--setting-sources", "project,local");
        a.emplace_back("--strict-mcp-config");
    }
    if (auto texto = ajustes(r)) par(a, "--settings", *texto);
    if (r.effort) par(a, "--effort", *r.effort);
    if (r.autocompact) {
        par(a, "--autocompact",
            std::to_string(std::clamp<int64_t>(*r.autocompact, 100'000, 1'000'000)));
    }
    if (r.append_system_prompt && !r.append_system_prompt->empty())
        par(a, "--append-system-prompt", *r.append_system_prompt);
    if (!r.disallowed_tools.empty()) {
        std::string nombres;
        for (const auto& n : r.disallowed_tools) {
            if (!nombres.empty()) nombres += ',';
            nombres += n;
        }
        par(a, "--disallowedTools", nombres);
    }
    for (const auto& dir : r.add_dirs)
        if (!dir.empty()) par(a, "--add-dir", dir);
    if (r.prompt_suggestions) a.emplace_back("--prompt-suggestions");
    return a;
}

}  // namespace cc_cli::runner::claude_args
