/*
 * Keeps a small key-value store in one JSON file, with no copy in memory. Each read parses the
 * file afresh; set and remove take the lock, read the members, change one and write them all back
 * through write_atomically. That function fills a temporary sibling and renames it over the
 * target, which lets value read without the lock. Callers of write_atomically get an error code,
 * but the store swallows it.
 */
#include "assistant/account/preferences.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/file.h"
#include "base/unique_fd.h"

namespace lumvane::assistant::account {

namespace fs = std::filesystem;
using lumvane::base::Expected;
using lumvane::base::unexpected;
using lumvane::base::Unit;

namespace {

std::error_code last_error() {
    return {errno, std::generic_category()};
}

Expected<Unit, std::error_code> write_all(const fs::path& path, std::string_view bytes,
                                          std::optional<mode_t> mode) {
    // The mode given to open applies only to a new file and is cut by the umask; the fchmod below
    // then sets the exact bits.
    lumvane::base::UniqueFd fd(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode.value_or(0666)));
    if (!fd.valid()) return unexpected(last_error());
    // Also narrows a temporary file left by an earlier run.
    if (mode && ::fchmod(fd.get(), *mode) != 0) return unexpected(last_error());
    while (!bytes.empty()) {
        // write may take fewer bytes than offered, so the loop drops what was taken and offers the
        // rest.
        ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return unexpected(last_error());
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    // Closing by hand brings out an error that a destructor could not return; release gives up
    // ownership, so the descriptor is not closed twice.
    if (::close(fd.release()) != 0) return unexpected(last_error());
    return Unit{};
}

}  // namespace

Expected<Unit, std::error_code> write_atomically(const fs::path& path, std::string_view bytes,
                                                 std::optional<mode_t> mode) {
    fs::path temporary = path;
    // Replaces the last extension: "claude-preferencias.json" becomes "claude-preferencias.tmp-"
    // plus the process id. Staying in the same folder lets rename swap the file in one step.
    temporary.replace_extension("tmp-" + std::to_string(::getpid()));
    auto written = write_all(temporary, bytes, mode);
    if (!written) return written;
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        // Saved before unlink, which may overwrite errno.
        std::error_code rename_error = last_error();
        ::unlink(temporary.c_str());
        return unexpected(rename_error);
    }
    return Unit{};
}

namespace preferences {

std::optional<std::string> Defaults::string(const std::string& key) const {
    std::optional<json> v = value(key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

void Defaults::set_string(const std::string& key, const std::string& text) {
    set(key, json(text));
}

std::map<std::string, json> FileDefaults::read(const fs::path& path) {
    std::map<std::string, json> members;
    std::optional<std::string> text = lumvane::base::read_whole_file(path);
    if (!text) return members;
    json parsed = json::parse(*text, nullptr, false);
    // Anything but an object counts as no members, so the next set replaces that content with its
    // own single key.
    if (!parsed.is_object()) return members;
    for (auto it = parsed.begin(); it != parsed.end(); ++it)
        members.emplace(it.key(), std::move(it.value()));
    return members;
}

std::optional<json> FileDefaults::value(const std::string& key) const {
    std::map<std::string, json> members = read(path_);
    auto it = members.find(key);
    if (it == members.end()) return std::nullopt;
    return std::move(it->second);
}

void FileDefaults::set(const std::string& key, const json& value) {
    // Held from the read to the write: otherwise two threads could start from the same members,
    // and the later write would lose the earlier key.
    std::lock_guard guard(lock_);
    std::map<std::string, json> members = read(path_);
    members.insert_or_assign(key, value);
    write(members);
}

void FileDefaults::remove(const std::string& key) {
    std::lock_guard guard(lock_);
    std::map<std::string, json> members = read(path_);
    members.erase(key);
    write(members);
}

void FileDefaults::write(const std::map<std::string, json>& members) const {
    std::error_code ignored;
    fs::create_directories(path_.parent_path(), ignored);
    std::string text;
    try {
        // Members come out in key byte order; a text that is not valid
        // UTF-8 cannot be written, so nothing is.
        text = json(members).dump(2, ' ', false, json::error_handler_t::strict);
    } catch (const json::exception&) {
        return;
    }
    (void)write_atomically(path_, text);
}

}  // namespace preferences
}  // namespace lumvane::assistant::account
