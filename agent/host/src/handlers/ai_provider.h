#pragma once
// The AI provider of one request, made from a snapshot of the stored
// configuration: later "ai.configure" or "ai.clear" calls do not affect it.

#include <memory>
#include <string>

#include "agent.h"
#include "core/ai/claude_code.h"
#include "core/ai/provider.h"

namespace lumvane::host::handlers {

Result<lumvane::core::ai::ProviderPtr> ai_provider(const AgentPtr& agent);

// The one-shot assistant run, with its program found anew on every call.
Result<std::unique_ptr<lumvane::core::ai::ClaudeCode>> claude_code(const AgentPtr& agent,
                                                                   const std::string& model);

}  // namespace lumvane::host::handlers
