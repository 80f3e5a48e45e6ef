#include "assistant/catalog/common.h"

#include <unicode/utf8.h>

#include <algorithm>

#include "base/text.h"

namespace lumvane::assistant::catalog::common {

namespace fs = std::filesystem;
using lumvane::base::json;

bool is_space(char32_t c) {
    return c == 0x09 || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

namespace {

// The character starting at `pos` and its width in bytes; an invalid
// sequence is never blank.
bool blank_at(std::string_view s, size_t pos, size_t& width) {
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    int32_t i = static_cast<int32_t>(pos);
    UChar32 c;
    U8_NEXT(p, i, static_cast<int32_t>(s.size()), c);
    width = static_cast<size_t>(i) - pos;
    return c >= 0 && is_space(static_cast<char32_t>(c));
}

// The file name of a path; a trailing separator does not hide it.
fs::path file_name(const fs::path& path) {
    fs::path name = path.filename();
    if (name.empty() && path.has_relative_path()) name = path.parent_path().filename();
    if (name == "." || name == "..") return {};
    return name;
}

}  // namespace

std::string_view trim_spaces(std::string_view text) {
    size_t start = 0, w = 0;
    while (start < text.size() && blank_at(text, start, w)) start += w;
    size_t pos = start, end = start;
    while (pos < text.size()) {
        bool blank = blank_at(text, pos, w);
        pos += w;
        if (!blank) end = pos;
    }
    return text.substr(start, end - start);
}

std::string extension(const fs::path& path) {
    std::string ext = file_name(path).extension().native();
    if (!ext.empty()) ext.erase(0, 1);  // the dot
    return lumvane::base::lossy_utf8(ext);
}

std::string without_extension(const fs::path& path) {
    return lumvane::base::lossy_utf8(file_name(path).stem().native());
}

std::vector<fs::path> entries(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return out;
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        out.push_back(it->path());
    }
    std::sort(out.begin(), out.end(), [](const fs::path& a, const fs::path& b) {
        return a.filename().native() < b.filename().native();
    });
    return out;
}

std::optional<std::vector<json>> objects(const json& value) {
    if (!value.is_array()) return std::nullopt;
    std::vector<json> out;
    for (const json& element : value) {
        if (!element.is_object()) return std::nullopt;
        out.push_back(element);
    }
    return out;
}

namespace sorted_json {

json sort_items(const json& value) {
    if (value.is_object()) {
        // The object type keeps its members ordered by key bytes; rebuilding
        // every level makes that hold for values built any other way too.
        json out = json::object();
        for (const auto& [key, member] : value.items()) out[key] = sort_items(member);
        return out;
    }
    if (value.is_array()) {
        json out = json::array();
        for (const json& element : value) out.push_back(sort_items(element));
        return out;
    }
    return value;
}

}  // namespace sorted_json

}  // namespace lumvane::assistant::catalog::common
