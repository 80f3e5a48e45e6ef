#include "core/git/mount_table.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>

#include "base/text.h"
#include "core/git/files.h"

namespace lumvane::core::mount_table {

namespace {

// A field of /proc/self/mountinfo, whose blanks, tabs, line breaks and
// backslashes are written as octal escapes.
std::string unescaped(std::string_view field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        auto octal = [&](size_t k) { return field[k] >= '0' && field[k] <= '7'; };
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] <= '3' && octal(i + 1) &&
            octal(i + 2) && octal(i + 3)) {
            out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                            (field[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
    return out;
}

// `path` (under `folder`) without `folder`: "" or a rest starting with "/".
std::string_view rest_below(std::string_view path, std::string_view folder) {
    if (folder == "/") return path == "/" ? std::string_view() : path;
    return path.substr(folder.size());
}

std::string joined(std::string_view folder, std::string_view rest) {
    if (folder == "/") return rest.empty() ? std::string("/") : std::string(rest);
    return std::string(folder) + std::string(rest);
}

}  // namespace

std::vector<Mount> read() {
    std::vector<Mount> table;
    const auto text = files::read_regular("/proc/self/mountinfo");
    if (!text) return table;
    for (std::string_view line : lumvane::base::split_lines(*text)) {
        // "id parent major:minor root point …"
        std::vector<std::string_view> fields;
        size_t at = 0;
        while (fields.size() < 5 && at < line.size()) {
            size_t blank = line.find(' ', at);
            if (blank == std::string_view::npos) blank = line.size();
            fields.push_back(line.substr(at, blank - at));
            at = blank + 1;
        }
        if (fields.size() < 5) continue;
        const std::string id(fields[0]);
        char* end = nullptr;
        const uint64_t number = std::strtoull(id.c_str(), &end, 10);
        if (end == id.c_str()) continue;
        table.push_back(
            Mount{number, std::string(fields[2]), unescaped(fields[3]), unescaped(fields[4])});
    }
    return table;
}

bool under(std::string_view path, std::string_view folder) {
    if (folder == "/") return path.starts_with('/');
    return path == folder || (path.starts_with(folder) && path[folder.size()] == '/');
}

std::optional<uint64_t> mount_of(const std::string& path) {
    std::string at = path;
    while (true) {
        struct statx sx {};
        if (::statx(AT_FDCWD, at.c_str(), AT_NO_AUTOMOUNT, STATX_MNT_ID, &sx) == 0)
            return sx.stx_mask & STATX_MNT_ID ? std::optional<uint64_t>(sx.stx_mnt_id)
                                              : std::nullopt;
        if (at == "/") return std::nullopt;
        const size_t slash = at.rfind('/');
        at = slash == 0 || slash == std::string::npos ? std::string("/") : at.substr(0, slash);
    }
}

std::vector<std::string> other_paths(const std::string& path, const std::vector<Mount>& table,
                                     std::optional<uint64_t> mount) {
    // The mount that shows `path`: the one the system names, else the deepest
    // point above it, the latest of those made at that point (a mount made
    // later over a folder above it would hide it: only the system can tell).
    const Mount* shown = nullptr;
    if (mount) {
        for (const Mount& candidate : table) {
            if (candidate.id == *mount && under(path, candidate.point)) shown = &candidate;
        }
    }
    if (!shown) {
        for (const Mount& candidate : table) {
            if (under(path, candidate.point) &&
                (!shown || candidate.point.size() >= shown->point.size()))
                shown = &candidate;
        }
    }
    std::vector<std::string> others;
    if (!shown) return others;
    // The folder's path inside its file system.
    const std::string within = joined(shown->root, rest_below(path, shown->point));
    for (const Mount& mount : table) {
        if (&mount == shown || mount.device != shown->device || !under(within, mount.root))
            continue;
        std::string other = joined(mount.point, rest_below(within, mount.root));
        if (other != path) others.push_back(std::move(other));
    }
    return others;
}

}  // namespace lumvane::core::mount_table
