/*
 * Parses NUL-separated git log output into commits and writes them as JSON. Single records and
 * whole logs go through the same field reader, which accepts a record only if enough pieces remain
 * and the first is a full commit id. That test also lets the log reader find the next record after
 * a stray piece. Dates are parsed by a strict helper that answers 0 for bad input.
 */
#include <algorithm>
#include <limits>

#include "core/git/history.h"
#include "fields.h"

namespace lumvane::core {

void to_json(lumvane::base::json& j, const Commit& c) {
    // Starts from an empty object because emplace would leave an existing key's old value in
    // place.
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

// Splits at ", " and drops empty pieces: "HEAD -> main, tag: v1" gives "HEAD -> main" and "tag:
// v1".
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

// The whole field must be digits after an optional sign. Empty, malformed or overflowing input
// gives 0, which looks the same as a real date of 0.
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
            // Tests before multiplying, since signed overflow is undefined. At -922337203685477580
            // a next digit of 8 just reaches the minimum, while 9 is refused.
            if (value < (kMin + digit) / 10) return 0;
            value = value * 10 - digit;
        } else {
            if (value > (kMax - digit) / 10) return 0;
            value = value * 10 + digit;
        }
    }
    return value;
}

namespace {

// A full commit id: 40 or 64 lower-case hexadecimal digits.
bool is_object_id(std::string_view text) {
    if (text.size() != 40 && text.size() != 64) return false;
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::optional<Commit> from_fields(const std::vector<std::string_view>& parts, size_t first) {
    // The size test must come first, as it guards parts[first] and the indexed reads below.
    if (parts.size() < first + kCommitFields || !is_object_id(parts[first])) return std::nullopt;
    const std::string_view* f = &parts[first];
    Commit c;
    c.sha = std::string(f[0]);
    // A root commit has an empty parent field and so ends up with no parents.
    for (std::string_view parent : fields::words(f[1])) c.parents.emplace_back(parent);
    c.author = std::string(f[2]);
    c.email = std::string(f[3]);
    c.date = parse_seconds(f[4]);
    c.subject = std::string(f[5]);
    c.refs = decorations(f[6]);
    return c;
}

}  // namespace

// Leading newlines are removed because git may put one between records, and it would spoil the id
// test.
std::optional<Commit> parse_commit(std::string_view record) {
    while (!record.empty() && record.front() == '\n') record.remove_prefix(1);
    return from_fields(fields::split_at_most(record, '\0'), 0);
}

std::vector<Commit> read_log(std::string_view text) {
    std::vector<Commit> out;
    auto parts = fields::split_at_most(text, '\0');
    out.reserve(parts.size() / kCommitFields);
    // A good record moves i past all its fields, a bad piece moves it by one. If a stray piece
    // sits at index 7, the record starting at 8 is still read.
    for (size_t i = 0; i < parts.size();) {
        while (parts[i].starts_with('\n')) parts[i].remove_prefix(1);
        if (auto c = from_fields(parts, i)) {
            out.push_back(std::move(*c));
            i += kCommitFields;
        } else {
            ++i;  // not the start of a record: look at the next piece
        }
    }
    return out;
}

}  // namespace history
}  // namespace lumvane::core
