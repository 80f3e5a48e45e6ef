/*
 * Turns the stored AI configuration into a provider for one request. ai_provider copies the
 * configuration under its lock and releases it before any program lookup. The "claude-code"
 * provider goes through claude_code, which also serves as the trial build in "ai.configure"; other
 * names are left to ai::provider.
 */
#include "handlers/ai_provider.h"

#include "assistant/service/config.h"

namespace lumvane::host::handlers {

namespace ai = lumvane::core::ai;

Result<ai::ProviderPtr> ai_provider(const AgentPtr& agent) {
    auto config = agent->with_ai_config([](std::optional<ai::AiConfig>& stored) { return stored; });
    if (!config) {
        return Error::make(ErrorCode::AiNotConfigured,
                           "La IA no está configurada. Añade tu clave en Ajustes.");
    }
    if (config->provider == "claude-code") {
        auto run = claude_code(agent, config->model);
        if (!run) return std::move(run).error();
        return ai::ProviderPtr(std::move(*run));
    }
    return ai::provider(std::move(*config));
}

Result<std::unique_ptr<ai::ClaudeCode>> claude_code(const AgentPtr& agent,
                                                    const std::string& model) {
    // Looked up per call, so a path set since the last request takes effect without a restart.
    auto found = lumvane::assistant::service::Config::detect(agent->claude_path(), agent->data_dir);
    if (!found) return lumvane::assistant::service::claude_not_found();
    auto run = std::make_unique<ai::ClaudeCode>();
    run->program = found->cli;
    run->extra_args = found->args;
    run->model = model;
    run->env = found->env;
    // Linked to shut-down only: cancelling an operation by its id does not reach this run.
    run->cancel = agent->stop_token();
    return run;
}

}  // namespace lumvane::host::handlers
