#include "assistant/chat/work/temporary.h"

#include <sys/stat.h>

#include <map>
#include <memory>
#include <mutex>
#include <system_error>

#include "assistant/account/preferences.h"
#include "base/file.h"
#include "base/json.h"

namespace lumvane::assistant::chat::work::temporaries {

namespace fs = std::filesystem;
using lumvane::base::json;

namespace {

// One lock per list file for the whole process: every read-modify-write of a
// list holds it, so two chats never lose an id, and never put a truncated file
// in place through the shared temporary name.
std::shared_ptr<std::mutex> lock_for(const fs::path& path) {
    static std::mutex record_mutex;
    static std::map<fs::path, std::shared_ptr<std::mutex>> record;
    std::lock_guard lock(record_mutex);
    auto& m = record[path.lexically_normal()];
    if (!m) m = std::make_shared<std::mutex>();
    return m;
}

std::set<std::string> read(const fs::path& path) {
    std::optional<std::string> bytes = lumvane::base::read_whole_file(path);
    if (!bytes) return {};
    json list = json::parse(*bytes, nullptr, false);
    if (list.is_discarded() || !list.is_array()) return {};
    std::set<std::string> ids;
    for (const json& id : list) {
        if (!id.is_string()) return {};
        ids.insert(id.get<std::string>());
    }
    return ids;
}

// Deletes one entry without following a link; false when it is there and
// could not be deleted.
bool erase_item(const fs::path& path) {
    std::error_code ec;
    fs::file_status state = fs::symlink_status(path, ec);
    if (ec || !fs::exists(state)) return true;
    if (fs::is_directory(state)) {
        fs::remove_all(path, ec);
    } else {
        fs::remove(path, ec);
    }
    return !ec;
}

}  // namespace

bool is_safe_id(std::string_view id) {
    if (id.empty() || id == "." || id == "..") return false;
    return id.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::set<std::string> TemporarySessions::ids() const {
    return read(path_);
}

bool TemporarySessions::contains(const std::string& id) const {
    return ids().contains(id);
}

void TemporarySessions::write(const std::set<std::string>& ids) const {
    if (!path_.has_parent_path()) return;
    std::error_code ec;
    fs::create_directories(path_.parent_path(), ec);
    json list = json::array();
    for (const std::string& id : ids) list.push_back(id);
    (void)lumvane::assistant::account::write_atomically(path_, lumvane::base::dump_compact(list));
}

void TemporarySessions::save(const std::set<std::string>& ids) const {
    auto lock_of_path = lock_for(path_);
    std::lock_guard lock(*lock_of_path);
    write(ids);
}

void TemporarySessions::add(const std::string& id) const {
    if (!is_safe_id(id)) return;
    auto lock_of_path = lock_for(path_);
    std::lock_guard lock(*lock_of_path);
    std::set<std::string> list = read(path_);
    if (list.insert(id).second) write(list);
}

void TemporarySessions::purge(const std::string& id) const {
    auto lock_of_path = lock_for(path_);
    std::lock_guard lock(*lock_of_path);
    std::set<std::string> list = read(path_);
    if (!list.contains(id)) return;
    if (is_safe_id(id)) {
        bool failure = false;
        std::error_code ec;
        for (fs::directory_iterator it(projects_, ec), end; !ec && it != end; it.increment(ec)) {
            // A project entry that is a link may lead anywhere: it is not entered.
            std::error_code ec_kind;
            if (it->is_symlink(ec_kind) || ec_kind) continue;
            for (const std::string& name : {id + ".jsonl", id})
                if (!erase_item(it->path() / name)) failure = true;
        }
        if (failure) return;
    }
    list.erase(id);
    write(list);
}

}  // namespace lumvane::assistant::chat::work::temporaries
