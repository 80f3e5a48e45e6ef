/*
 * Works out names and places from file paths, and makes dated folders for new chats. The path
 * helpers work on the text of a path, so links are not resolved and the path need not exist. Only
 * create writes to disk: it makes the chats root, has folder_name draw a name from the message and
 * claims a free folder. chat_folder goes the other way and finds the direct child of the root that
 * holds a path.
 */
#include "assistant/transcripts/paths.h"

#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cerrno>
#include <ctime>
#include <vector>

#include "base/text.h"

namespace lumvane::assistant::transcripts::paths {

namespace fs = std::filesystem;
using lumvane::base::lossy_utf8;
using lumvane::base::lossy_utf8_path;

namespace {

bool is_root(const fs::path& p) {
    return !p.empty() && p.has_root_directory() && p.relative_path().empty();
}

}  // namespace

// Each ".." drops the last part kept so far, but at the root or with nothing left it is ignored:
// "/a/../../b" gives "/b" and "../b" gives "b".
fs::path normalize(const fs::path& path) {
    fs::path out;
    for (const auto& part : path) {
        const auto& text = part.native();
        if (text.empty() || text == ".") continue;
        if (text == "..") {
            if (!out.empty() && !is_root(out)) out = out.parent_path();
            continue;
        }
        out /= part;
    }
    return out;
}

// "/a/b/" and "/a/b/." both give "b", while "a/b/.." gives "" because ".." is not resolved here.
std::string name(const fs::path& path) {
    const fs::path* last = nullptr;
    std::vector<fs::path> parts(path.begin(), path.end());
    for (const auto& part : parts) {
        if (part.native().empty() || part.native() == ".") continue;
        last = &part;
    }
    if (!last || last->native() == ".." || last->native() == "/") return "";
    return lossy_utf8_path(*last);
}

// "/r/.claude/worktrees/fix/src" gives "/r" and "fix". A path that ends right after the marker has
// no worktree name and gives nullopt.
std::optional<std::pair<std::string, std::string>> worktree(const fs::path& path) {
    const std::string text = lossy_utf8_path(path);
    // Backslashes are turned in this copy, one byte for one byte, so offsets found in it also hold
    // in text, from which the results are cut.
    std::string search = text;
    for (char& c : search)
        if (c == '\\') c = '/';
    static constexpr std::string_view kMarker = "/.claude/worktrees/";
    size_t at = search.find(kMarker);
    if (at == std::string::npos) return std::nullopt;
    size_t start = at + kMarker.size();
    size_t end = text.find_first_of("/\\", start);
    if (end == std::string::npos) end = text.size();
    if (end == start) return std::nullopt;
    return std::pair{text.substr(0, at), text.substr(start, end - start)};
}

namespace chat_workspace {

std::optional<fs::path> chat_folder(const fs::path& path, const fs::path& chats_root) {
    const fs::path p = normalize(path);
    const fs::path root = normalize(chats_root);
    auto pi = p.begin();
    // Compares whole parts, so "/chats2/a" is not inside "/chats". With that root "/chats/a/b"
    // gives "/chats/a", and the root itself gives nullopt.
    for (auto ri = root.begin(); ri != root.end(); ++ri, ++pi) {
        if (pi == p.end() || *pi != *ri) return std::nullopt;
    }
    if (pi == p.end()) return std::nullopt;
    return root / *pi;
}

namespace {

bool replaced(UChar32 c) {
    switch (c) {
        case '"':
        case '*':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '\\':
        case '|':
        case 0x2028:
        case 0x2029:
            return true;
        default:
            // UChar32 is signed, so the negative value U8_NEXT gives for a malformed sequence
            // passes the first test too.
            return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
    }
}

// Splits UTF-8 text at Unicode white space, dropping empty pieces.
std::vector<std::string> words(const std::string& s) {
    std::vector<std::string> out;
    std::string current;
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    int32_t len = static_cast<int32_t>(s.size()), i = 0;
    while (i < len) {
        int32_t start = i;
        UChar32 c;
        U8_NEXT(p, i, len, c);
        if (c >= 0 && u_isUWhiteSpace(c)) {
            if (!current.empty()) out.push_back(std::move(current));
            // A moved-from string has no guaranteed content, so it is emptied before the next
            // piece.
            current.clear();
        } else {
            current.append(s, static_cast<size_t>(start), static_cast<size_t>(i - start));
        }
    }
    if (!current.empty()) out.push_back(std::move(current));
    return out;
}

std::string first_chars(const std::string& s, int32_t count) {
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    int32_t len = static_cast<int32_t>(s.size()), i = 0;
    // Counts code points, not bytes, so the cut does not split a multi-byte character.
    for (int32_t n = 0; n < count && i < len; ++n) U8_FWD_1(p, i, len);
    return s.substr(0, static_cast<size_t>(i));
}

// White space and "." trimmed from both ends.
std::string_view trim_name(std::string_view s) {
    // Trimming one kind can uncover the other, so ". . a" takes several rounds to become "a".
    for (;;) {
        std::string_view before = s;
        s = lumvane::base::trim(s);
        while (!s.empty() && s.front() == '.') s.remove_prefix(1);
        while (!s.empty() && s.back() == '.') s.remove_suffix(1);
        if (s == before) return s;
    }
}

}  // namespace

std::string folder_name(std::string_view message) {
    const std::string text = lossy_utf8(message);
    std::string cleaned;
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    int32_t len = static_cast<int32_t>(text.size()), i = 0;
    while (i < len) {
        int32_t start = i;
        UChar32 c;
        U8_NEXT(p, i, len, c);
        if (replaced(c))
            cleaned.push_back(' ');
        else
            cleaned.append(text, static_cast<size_t>(start), static_cast<size_t>(i - start));
    }
    std::string joined;
    auto parts = words(cleaned);
    for (size_t w = 0; w < parts.size() && w < 6; ++w) {
        if (w > 0) joined.push_back(' ');
        joined += parts[w];
    }
    // Trimming follows the cut, which can leave a space or dot at the end. trim_name returns a
    // view into the temporary string, which lives until name has copied it.
    std::string name(trim_name(first_chars(joined, 40)));
    return name.empty() ? "conversación" : name;
}

lumvane::base::Expected<fs::path, std::error_code> create(
    const fs::path& chats_root, std::string_view message,
    std::chrono::system_clock::time_point now) {
    std::error_code ec;
    fs::create_directories(chats_root, ec);
    if (ec) return ec;

    std::time_t secs = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&secs, &local);
    char date[16];
    std::strftime(date, sizeof date, "%Y-%m-%d", &local);
    const std::string base = std::string(date) + " " + folder_name(message);

    for (int n = 1;; ++n) {
        fs::path candidate = chats_root / (n == 1 ? base : base + " " + std::to_string(n));
        // mkdir tests and claims the name in one step, so two callers cannot get the same folder.
        // On EEXIST the next number is tried (base, "base 2", "base 3"); other errors end the
        // loop.
        if (::mkdir(candidate.c_str(), 0777) == 0) return candidate;
        if (errno != EEXIST) return std::error_code(errno, std::generic_category());
    }
}

}  // namespace chat_workspace

}  // namespace lumvane::assistant::transcripts::paths
