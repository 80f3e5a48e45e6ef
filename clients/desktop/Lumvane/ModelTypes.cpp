/*
 * Maps each AI provider to its text and back. The way back compares the text with that of every
 * entry in kAllAIProviders, so a provider left out of that array is never recognised, and case
 * matters.
 */
#include "Lumvane/ModelTypes.h"

namespace lumvane::app {

QString aiProviderText(AIProvider provider) {
    switch (provider) {
        case AIProvider::ClaudeCode:
            return QStringLiteral("claude-code");
        case AIProvider::OpenRouter:
            return QStringLiteral("openrouter");
        case AIProvider::OpenAI:
            return QStringLiteral("openai");
        case AIProvider::Custom:
            return QStringLiteral("custom");
    }
    return {};
}

std::optional<AIProvider> aiProviderFromText(const QString& text) {
    for (AIProvider provider : kAllAIProviders) {
        if (aiProviderText(provider) == text) return provider;
    }
    return std::nullopt;
}

}  // namespace lumvane::app
