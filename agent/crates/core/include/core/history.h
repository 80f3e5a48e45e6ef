#pragma once
// Commits as the History screen reads them: the log record format and its
// reader, shared with the operation previews.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "core/error.h"

namespace lumvane_core {

struct Commit {
    std::string sha;
    std::vector<std::string> parents;
    std::string author;
    std::string email;
    int64_t date = 0;
    std::string subject;
    // Decoration names exactly as git prints them ("HEAD -> main", "tag: v1").
    std::vector<std::string> refs;
};
void to_json(lumvane::base::json& j, const Commit& c);

namespace history {

// Seven fields separated by 0x1F: id, parents, author, e-mail, author date,
// subject, decoration.
inline constexpr const char* kCommitFormat = "--format=%H%x1f%P%x1f%an%x1f%ae%x1f%at%x1f%s%x1f%D";

// One record of a log run with kCommitFormat; nothing when it is not one.
std::optional<Commit> parse_commit(std::string_view record);

// The output of a "-z" log run: records split at NUL, unreadable ones skipped.
std::vector<Commit> read_log(std::string_view text);

// A decimal signed number with an optional sign; 0 when it is not one.
int64_t parse_seconds(std::string_view field);

}  // namespace history
}  // namespace lumvane_core
