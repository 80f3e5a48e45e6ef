// Methods: ai.*
#include "assistant/service/config.h"
#include "core/ai/prompts.h"
#include "core/git/conflict.h"
#include "core/git/diff.h"
#include "handlers/ai_provider.h"
#include "handlers/dispatch.h"
#include "handlers/guards.h"
#include "handlers/params.h"

namespace lumvane::host::handlers {

namespace {

namespace ai = lumvane::core::ai;

Result<json> status(const AgentPtr& agent, const json&, const std::string&) {
    // The configuration lock is held across the program lookup: the order is
    // always the AI configuration before the assistant path.
    return agent->with_ai_config([&](std::optional<ai::AiConfig>& stored) -> Result<json> {
        // Tells whether the program can be found, whatever provider is stored, so it can be true
        // while "configured" is false.
        bool available =
            lumvane::assistant::service::Config::detect(agent->claude_path(), agent->data_dir)
                .has_value();
        return json{{"configured", stored.has_value()},
                    {"provider", stored ? json(stored->provider) : json(nullptr)},
                    {"claudeCodeAvailable", available}};
    });
}

Result<json> configure(const AgentPtr& agent, const json& params, const std::string&) {
    auto config = ai::read_config(params);
    if (!config) return Error::make(ErrorCode::InvalidParams, "Configuración de IA no válida.");
    // The provider is built here only to prove that it can be, and is then dropped; ai_provider
    // builds a new one for each request.
    if (config->provider == "claude-code") {
        LV_TRY(claude_code(agent, config->model));
    } else {
        LV_TRY(ai::provider(*config));
    }
    // Comes after the trial build, so a configuration that fails it leaves the stored one
    // unchanged.
    agent->with_ai_config([&](std::optional<ai::AiConfig>& stored) { stored = std::move(config); });
    return ok();
}

// Also succeeds when nothing is stored. Requests that already took their copy of the configuration
// carry on with it.
Result<json> clear(const AgentPtr& agent, const json&, const std::string&) {
    agent->with_ai_config([](std::optional<ai::AiConfig>& stored) { stored.reset(); });
    return ok();
}

// Shared by the explain methods: an answer becomes the "text" reply, and a provider's error passes
// through unchanged.
Result<json> as_text(Result<std::string> answer) {
    if (!answer) return std::move(answer).error();
    return json{{"text", std::move(*answer)}};
}

// The provider comes before the parameters, so without a configuration the caller gets that error
// even if "error" is missing too. An absent "context" is sent as empty text.
Result<json> explain_error(const AgentPtr& agent, const json& params, const std::string&) {
    auto provider = ai_provider(agent);
    if (!provider) return std::move(provider).error();
    auto error = P::str(params, "error");
    if (!error) return std::move(error).error();
    std::string context = P::opt_str(params, "context").value_or("");
    return as_text(ai::explain_error(**provider, *error, context));
}

Result<json> explain(const AgentPtr& agent, const json& params, const std::string&) {
    auto provider = ai_provider(agent);
    if (!provider) return std::move(provider).error();
    auto topic = P::str(params, "topic");
    if (!topic) return std::move(topic).error();
    return as_text(ai::explain(**provider, *topic));
}

// Each step returns its own error at once, so a repository that cannot be opened is reported ahead
// of a missing AI configuration, and the provider is asked only once the staged patch has been
// read.
Result<json> commit_message(const AgentPtr& agent, const json& params, const std::string&) {
    auto opened = open_repo(agent, params);
    if (!opened) return std::move(opened).error();
    // The configuration first: without it, reading a large staged diff is waste.
    auto provider = ai_provider(agent);
    if (!provider) return std::move(provider).error();
    auto patch = lumvane::core::diff::staged_patch(opened->repo);
    if (!patch) return std::move(patch).error();
    auto message = ai::commit_message(**provider, *patch);
    if (!message) return std::move(message).error();
    return json{{"message", std::move(*message)}};
}

Result<json> explain_conflict(const AgentPtr& agent, const json& params, const std::string&) {
    auto req = open_repo_with(agent, params, "path");
    if (!req) return std::move(req).error();
    // The configuration first: without it, reading the versions is waste.
    auto provider = ai_provider(agent);
    if (!provider) return std::move(provider).error();
    auto versions = lumvane::core::conflict::versions(req->opened.repo, req->text);
    if (!versions) return std::move(versions).error();
    // Checked before any content goes into a prompt; binary data never reaches the provider.
    if (versions->binary) {
        return Error::make(ErrorCode::InvalidParams, "No se pueden analizar archivos binarios.");
    }
    // A side can be absent, for instance when one branch deleted the file, and is then sent as
    // empty text. The base is passed as it is, without that substitution.
    return as_text(ai::explain_conflict(**provider, versions->path, versions->ours.value_or(""),
                                        versions->theirs.value_or(""), versions->base));
}

}  // namespace

// These handlers ignore their operation id and none is registered as Cancellable. For the
// claude-code provider, the engine's stop token is what ends a run early.
void add_ai_methods(MethodTable& table) {
    table["ai.status"] = status;
    table["ai.configure"] = configure;
    table["ai.clear"] = clear;
    table["ai.commitMessage"] = commit_message;
    table["ai.explainError"] = explain_error;
    table["ai.explain"] = explain;
    table["ai.explainConflict"] = explain_conflict;
}

}  // namespace lumvane::host::handlers
