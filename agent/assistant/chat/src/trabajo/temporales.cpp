#include "assistant/chat/trabajo/temporales.h"

#include <sys/stat.h>

#include <map>
#include <memory>
#include <mutex>
#include <system_error>

#include "base/file.h"
#include "base/json.h"
#include "assistant/account/preferencias.h"

namespace engine::trabajo::temporales {

namespace fs = std::filesystem;
using lumvane::base::json;

namespace {

// One lock per list file for the whole process: every read-modify-write of a
// list holds it, so two chats never lose an id, and never put a truncated file
// in place through the shared temporary name.
std::shared_ptr<std::mutex> cerrojo_de(const fs::path& path) {
    static std::mutex registro_mutex;
    static std::map<fs::path, std::shared_ptr<std::mutex>> registro;
    std::lock_guard lock(registro_mutex);
    auto& m = registro[path.lexically_normal()];
    if (!m) m = std::make_shared<std::mutex>();
    return m;
}

std::set<std::string> leer(const fs::path& path) {
    std::optional<std::string> bytes = lumvane::base::read_whole_file(path);
    if (!bytes) return {};
    json lista = json::parse(*bytes, nullptr, false);
    if (lista.is_discarded() || !lista.is_array()) return {};
    std::set<std::string> ids;
    for (const json& id : lista) {
        if (!id.is_string()) return {};
        ids.insert(id.get<std::string>());
    }
    return ids;
}

// Deletes one entry without following a link; false when it is there and
// could not be deleted.
bool borrar(const fs::path& path) {
    std::error_code ec;
    fs::file_status estado = fs::symlink_status(path, ec);
    if (ec || !fs::exists(estado)) return true;
    if (fs::is_directory(estado)) {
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
    return leer(path_);
}

bool TemporarySessions::contains(const std::string& id) const {
    return ids().contains(id);
}

void TemporarySessions::escribir(const std::set<std::string>& ids) const {
    if (!path_.has_parent_path()) return;
    std::error_code ec;
    fs::create_directories(path_.parent_path(), ec);
    json lista = json::array();
    for (const std::string& id : ids) lista.push_back(id);
    (void)cuenta::escribir_atomico(path_, lumvane::base::dump_compact(lista));
}

void TemporarySessions::guardar(const std::set<std::string>& ids) const {
    auto cerrojo = cerrojo_de(path_);
    std::lock_guard lock(*cerrojo);
    escribir(ids);
}

void TemporarySessions::add(const std::string& id) const {
    if (!is_safe_id(id)) return;
    auto cerrojo = cerrojo_de(path_);
    std::lock_guard lock(*cerrojo);
    std::set<std::string> lista = leer(path_);
    if (lista.insert(id).second) escribir(lista);
}

void TemporarySessions::purge(const std::string& id) const {
    auto cerrojo = cerrojo_de(path_);
    std::lock_guard lock(*cerrojo);
    std::set<std::string> lista = leer(path_);
    if (!lista.contains(id)) return;
    if (is_safe_id(id)) {
        bool fallo = false;
        std::error_code ec;
        for (fs::directory_iterator it(projects_, ec), fin; !ec && it != fin; it.increment(ec)) {
            // A project entry that is a link may lead anywhere: it is not entered.
            std::error_code ec_tipo;
            if (it->is_symlink(ec_tipo) || ec_tipo) continue;
            for (const std::string& nombre : {id + ".jsonl", id})
                if (!borrar(it->path() / nombre)) fallo = true;
        }
        if (fallo) return;
    }
    lista.erase(id);
    escribir(lista);
}

}  // namespace engine::trabajo::temporales
