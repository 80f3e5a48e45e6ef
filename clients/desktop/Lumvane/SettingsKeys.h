#pragma once

// The names of the app's settings in its settings file: stored words, kept as they are.
namespace lumvane::app::settings_keys {

inline constexpr const char* kAiProvider = "aiProvider";
inline constexpr const char* kAiEnabled = "aiEnabled";
inline constexpr const char* kAiModelPrefix = "aiModel.";
inline constexpr const char* kAiBaseUrl = "aiBaseURL";
inline constexpr const char* kGithubUsername = "githubUsername";
inline constexpr const char* kRememberRecents = "rememberRecents";
inline constexpr const char* kClaudeEnabled = "claudeEnabled";
inline constexpr const char* kClaudePath = "claudePath";

}  // namespace lumvane::app::settings_keys
