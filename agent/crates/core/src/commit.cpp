/*
 * Reads the text of a git log run into Commit values and writes those as JSON. read_log cuts the
 * text into records, parse_commit cuts each record into fields, and the date and decoration fields
 * go through parse_seconds and decorations. Reading is lenient: a broken record is dropped without
 * an error and a broken date becomes 0.
 */
#include <limits>

#include "core/history.h"
#include "fields.h"

namespace lumvane_core {

void to_json(lumvane::base::json& j, const Commit& c) {
    j = lumvane::base::json::object();
    auto& o = j.get_ref<lumvane::base::json::object_t&>();
    o.emplace("sha", c.sha);
    o.emplace("parents", c.parents);
    o.emplace("author", c.author);
    o.emplace("email", c.email);
    o.emplace("date", c.date);
    o.emplace("subject", c.subject);
    o.emplace("refs", c.refs);
}

namespace history {

namespace {

// "HEAD -> main, tag: v1" gives "HEAD -> main" and "tag: v1"; an empty field gives no names.
std::vector<std::string> decorations(std::string_view text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(", ", start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) out.emplace_back(text.substr(start, end - start));
        start = end + 2;
    }
    return out;
}

}  // namespace

int64_t parse_seconds(std::string_view field) {
    bool negative = false;
    if (!field.empty() && (field[0] == '+' || field[0] == '-')) {
        negative = field[0] == '-';
        field.remove_prefix(1);
    }
    if (field.empty()) return 0;
    // Accumulate towards the sign so that the most negative value fits.
    int64_t value = 0;
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    for (char ch : field) {
        if (ch < '0' || ch > '9') return 0;
        int digit = ch - '0';
        if (negative) {
            // The test comes before the multiplication, since signed overflow is undefined. The
            // minimum ends in 808: after -922337203685477580 a digit 8 still fits, but with 9 the
            // bound becomes -922337203685477579 and the result is 0.
            if (value < (kMin + digit) / 10) return 0;
            value = value * 10 - digit;
        } else {
            if (value > (kMax - digit) / 10) return 0;
            value = value * 10 + digit;
        }
    }
    return value;
}

std::optional<Commit> parse_commit(std::string_view record) {
    while (!record.empty() && record.front() == '\n') record.remove_prefix(1);
    auto parts = fields::split_at_most(record, '\x1f');
    // An empty parents field, as a root commit has, is not a reason to refuse the record; a
    // missing id is.
    if (parts.size() < 7 || parts[0].empty()) return std::nullopt;
    Commit c;
    c.sha = std::string(parts[0]);
    for (std::string_view parent : fields::words(parts[1])) c.parents.emplace_back(parent);
    c.author = std::string(parts[2]);
    c.email = std::string(parts[3]);
    c.date = parse_seconds(parts[4]);
    c.subject = std::string(parts[5]);
    c.refs = decorations(parts[6]);
    return c;
}

std::vector<Commit> read_log(std::string_view text) {
    std::vector<Commit> out;
    for (std::string_view record : fields::non_empty_pieces(text, '\0')) {
        if (auto c = parse_commit(record)) out.push_back(std::move(*c));
    }
    return out;
}

}  // namespace history
}  // namespace lumvane_core
