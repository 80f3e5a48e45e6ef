#pragma once
// One AI provider for one request: asked once, then dropped.

#include <memory>
#include <string>

#include "core/ai/config.h"
#include "core/error.h"

namespace lumvane::core::ai {

class Provider {
  public:
    virtual ~Provider() = default;
    // The answer text for a system prompt and a user message.
    virtual Result<std::string> complete(const std::string& system, const std::string& user) = 0;
};

using ProviderPtr = std::unique_ptr<Provider>;

// A chat-completions provider for "openai", "openrouter" or "custom";
// "claude-code" is built by the caller.
Result<ProviderPtr> provider(AiConfig config);

}  // namespace lumvane::core::ai
