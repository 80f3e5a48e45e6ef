#pragma once
// Which repositories the user trusts with the settings they carry for the
// assistant's program. Such files (project settings and MCP servers) name
// commands the program runs; until the user trusts a repository, its turns
// run without them. A trust is kept with the repository's path and a hash of
// those files' contents, so that any change to them asks again.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "core/error.h"

namespace lumvane::assistant::service::trust {

// The engine's file of trusts, in its data folder.
inline constexpr const char* kStoreFile = "claude-confianza.json";

// The files, relative to the repository, whose contents a trust covers.
inline constexpr const char* kSettingsFiles[] = {".claude/settings.json",
                                                 ".claude/settings.local.json", ".mcp.json"};

// The SHA-256 (in hex) of those files' names and contents; nothing when the
// repository carries none of them; the error when they cannot be hashed.
lumvane::core::Result<std::optional<std::string>> fingerprint(const std::filesystem::path& repo);

// The trusts given, kept in one JSON file: repository path → fingerprint.
class TrustStore {
  public:
    explicit TrustStore(std::filesystem::path file) : file_(std::move(file)) {}

    // True when the repository carries no such files, or the user trusted
    // them as they are now.
    bool trusted(const std::filesystem::path& repo) const;
    // Trusts the files as they are now.
    lumvane::core::Result<lumvane::core::Unit> trust(const std::filesystem::path& repo);

  private:
    std::filesystem::path file_;
    mutable std::mutex mutex_;
};

}  // namespace lumvane::assistant::service::trust
