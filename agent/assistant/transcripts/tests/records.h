/*
 * Builds JSON records in memory and puts them on disk one per line, each ending in a newline. The
 * user and assistant builders leave out an empty optional field altogether, so by default the key
 * is absent rather than an empty string.
 */
#pragma once
// Transcript records as the assistant program writes them, for building test
// transcripts in temporary folders.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/json.h"
#include "testing/temp_dir.h"

namespace records {

using lumvane::base::json;

inline json user(const std::string& text, const std::string& cwd = "") {
    json r = {{"type", "user"}, {"message", {{"role", "user"}, {"content", text}}}};
    if (!cwd.empty()) r["cwd"] = cwd;
    return r;
}

inline json assistant(const std::string& text, const std::string& uuid = "") {
    json r = {
        {"type", "assistant"},
        {"message",
         {{"role", "assistant"}, {"content", json::array({{{"type", "text"}, {"text", text}}})}}}};
    if (!uuid.empty()) r["uuid"] = uuid;
    return r;
}

inline std::string lines(const std::vector<json>& records) {
    std::string out;
    for (const auto& r : records) out += r.dump() + "\n";
    return out;
}

inline void write(const std::filesystem::path& p, const std::vector<json>& records) {
    std::filesystem::create_directories(p.parent_path());
    lumvane::testing::write_file(p, lines(records));
}

// Adds the bytes as they are, with no newline of its own, so a whole record needs its line end in
// the text.
inline void append(const std::filesystem::path& p, const std::string& text) {
    std::ofstream(p, std::ios::app | std::ios::binary) << text;
}

}  // namespace records
