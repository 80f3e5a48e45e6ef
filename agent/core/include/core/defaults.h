#pragma once
// Public addresses and identifiers chosen for this build.

namespace lumvane::core::defaults {

inline constexpr const char* kGithubWeb = "https://github.com";
inline constexpr const char* kGithubApi = "https://api.github.com";
// The app's OAuth client identifier at GitHub; LUMVANE_GITHUB_CLIENT_ID replaces it.
inline constexpr const char* kGithubClientId = "Ov23liLumvaneDesktop";
inline constexpr const char* kGitDownloadPage = "https://git-scm.com/downloads";
inline constexpr const char* kOpenAiApi = "https://api.openai.com/v1";
inline constexpr const char* kOpenRouterApi = "https://openrouter.ai/api/v1";
// Sent to OpenRouter as "HTTP-Referer".
inline constexpr const char* kProductWeb = "https://lumvane.app";
inline constexpr const char* kClaudeInstallPage =
    "https://docs.claude.com/en/docs/claude-code/setup";

}  // namespace lumvane::core::defaults
