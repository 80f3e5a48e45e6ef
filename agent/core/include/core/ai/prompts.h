#pragma once
// The four AI texts: a fixed Spanish system prompt, a user message, one
// question to the provider; the answer goes back unchanged.

#include <optional>
#include <string>

#include "core/ai/provider.h"

namespace lumvane::core::ai {

Result<std::string> explain_error(Provider& provider, const std::string& error,
                                  const std::string& context);
Result<std::string> explain(Provider& provider, const std::string& topic);
Result<std::string> explain_conflict(Provider& provider, const std::string& path,
                                     const std::string& local, const std::string& incoming,
                                     const std::optional<std::string>& base);
// Fails without asking when the patch holds nothing but white space.
Result<std::string> commit_message(Provider& provider, const std::string& patch);

}  // namespace lumvane::core::ai
