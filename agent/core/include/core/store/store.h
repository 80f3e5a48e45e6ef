#pragma once
// The registry of repositories in SQLite. Used only under the Agent's store lock.

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "core/error.h"

namespace lumvane::core {

struct RecentRepo {
    std::string id;
    std::string name;
    std::string path;
    int64_t last_opened = 0;
    bool exists = false;
};
void to_json(lumvane::base::json& j, const RecentRepo& r);

class Store {
  public:
    // Opens (creating when missing) the file or ":memory:" and runs `init`.
    static Result<Store> open(const std::string& path);
    // Creates the data directory, opens "lumvane.sqlite3" there.
    static Result<Store> open_in(const std::filesystem::path& data_dir);
    static Result<Store> init(sqlite3* connection);

    Result<std::vector<RecentRepo>> recent(int64_t limit);
    // Rows without the file-system check, so callers can look outside the lock.
    Result<std::vector<RecentRepo>> recent_rows(int64_t limit);
    Result<std::optional<std::string>> path_of(const std::string& id);
    Result<Unit> remember(const std::string& id, const std::string& path, const std::string& name,
                          int64_t last_opened);
    Result<Unit> forget(const std::string& id);

    sqlite3* handle() const { return db_.get(); }

  private:
    struct Closer {
        void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
    };
    explicit Store(sqlite3* db) : db_(db) {}
    std::unique_ptr<sqlite3, Closer> db_;
};

// Whether ".git" is present inside `path` (folder or file, links followed).
bool looks_like_repository(const std::string& path);

inline constexpr const char* kStoreFile = "lumvane.sqlite3";

}  // namespace lumvane::core
