#pragma once
// The engine's own assistant preferences: one JSON object in
// "claude-preferencias.json", rewritten whole on every change.

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "base/expected.h"
#include "base/json.h"

namespace lumvane::assistant::account {

// Writes the bytes to "<stem>.tmp-<pid>" beside the target and renames that
// onto the target, so readers see the old or the new file, never a part.
// With `mode`, the file gets exactly those permission bits, whatever the
// umask; without, the usual 0666 before the umask.
lumvane::base::Expected<lumvane::base::Unit, std::error_code> write_atomically(
    const std::filesystem::path& path, std::string_view bytes,
    std::optional<mode_t> mode = std::nullopt);

namespace preferences {

using lumvane::base::json;

// A key-value store whose operations never report failures: reads give
// nothing, failed writes are dropped.
class Defaults {
  public:
    virtual ~Defaults() = default;
    virtual std::optional<json> value(const std::string& key) const = 0;
    virtual void set(const std::string& key, const json& value) = 0;
    virtual void remove(const std::string& key) = 0;

    // The value when it is a JSON string.
    std::optional<std::string> string(const std::string& key) const;
    void set_string(const std::string& key, const std::string& text);
};

class FileDefaults : public Defaults {
  public:
    explicit FileDefaults(std::filesystem::path path) : path_(std::move(path)) {}

    // The file's members; empty when it is missing, unreadable, malformed or
    // not an object.
    static std::map<std::string, json> read(const std::filesystem::path& path);

    std::optional<json> value(const std::string& key) const override;
    void set(const std::string& key, const json& value) override;
    void remove(const std::string& key) override;

    const std::filesystem::path& path() const { return path_; }

  private:
    void write(const std::map<std::string, json>& members) const;

    std::filesystem::path path_;
    // Serialises the read-modify-write of set and remove within the process.
    std::mutex lock_;
};

}  // namespace preferences
}  // namespace lumvane::assistant::account
