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

// What a trust covers, relative to the repository: every file under a
// folder of this name, at any depth; these files at the top; the memory
// files at any depth; and every repository file that a text of the settings
// files or of `.mcp.json` names (what their hooks and servers run).
inline constexpr const char* kAssistantFolder = ".claude";
inline constexpr const char* kRootFiles[] = {".mcp.json", "CLAUDE.md", "CLAUDE.local.md",
                                             "AGENTS.md"};
inline constexpr const char* kMemoryFiles[] = {"CLAUDE.md", "CLAUDE.local.md", "AGENTS.md"};

// Past these, a repository's files are not read to their end, and the
// repository is not trusted.
inline constexpr size_t kMaxTrustedFiles = 1000;
inline constexpr uint64_t kMaxTrustedBytes = 5 * 1024 * 1024;
inline constexpr const char* kTooLargeMessage =
    "No se puede confiar en este repositorio: sus archivos para el asistente (la carpeta "
    ".claude, .mcp.json, CLAUDE.md) pasan de 1000 o de 5 MB, demasiado para revisarlos.";

// Past this many files and folders in all, the repository is not searched to
// its end for them, and is not trusted.
inline constexpr size_t kMaxWalkedEntries = 200'000;
inline constexpr const char* kTooManyEntriesMessage =
    "No se puede confiar en este repositorio: tiene más de 200000 archivos y carpetas, "
    "demasiados para buscar en todos ellos los archivos para el asistente (CLAUDE.md, "
    "AGENTS.md, las carpetas .claude).";
// One of those files or folders is a link that leads out of the repository
// (or nowhere); "{}" is its name.
inline constexpr const char* kLinkOutsideMessage =
    "No se puede confiar en este repositorio: «{}» es un enlace que lleva fuera de él, y Claude "
    "Code leería y escribiría a través de él archivos que no son del repositorio. Cámbialo por "
    "un archivo o una carpeta del propio repositorio.";

// The SHA-256 (in hex) of those files' names and contents; nothing when the
// repository carries none of them; an error past the limits or when they
// cannot be hashed.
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
