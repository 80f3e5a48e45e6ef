#pragma once
// Which repositories the user trusts with the files they carry for the
// assistant's program. Such files (project settings and hooks, MCP servers,
// commands, agents and skills, memory files) name commands the program runs
// or steer what it does; until the user trusts a repository, its turns run
// without them. A trust is kept with the repository's path and a hash of
// those files' contents, so that any change to them asks again.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "core/error.h"

namespace lumvane::assistant::service::trust {

// The engine's file of trusts, in its data folder.
inline constexpr const char* kStoreFile = "claude-confianza.json";

// What a trust covers, relative to the repository: every file under this
// folder, and these files at the top.
inline constexpr const char* kAssistantFolder = ".claude";
inline constexpr const char* kRootFiles[] = {".mcp.json", "CLAUDE.md", "CLAUDE.local.md"};

// Past these, a repository's files are not read to their end, and the
// repository is not trusted.
inline constexpr size_t kMaxTrustedFiles = 1000;
inline constexpr uint64_t kMaxTrustedBytes = 5 * 1024 * 1024;
inline constexpr const char* kTooLargeMessage =
    "No se puede confiar en este repositorio: sus archivos para el asistente (la carpeta "
    ".claude, .mcp.json, CLAUDE.md) pasan de 1000 o de 5 MB, demasiado para revisarlos.";

// The SHA-256 (in hex) of those files' names and contents; nothing when the
// repository carries none of them; an error past the limits.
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
