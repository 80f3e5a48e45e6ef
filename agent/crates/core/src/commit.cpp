#include <cctype>
#include <limits>

#include "core/history.h"

namespace lumvane_core {

void to_json(lumvane::base::json& j, const Commit& c) {
    j = {{"sha", c.sha},   {"parents", c.parents}, {"author", c.author}, {"email", c.email},
         {"date", c.date}, {"subject", c.subject}, {"refs", c.refs}};
}

namespace history {

namespace {

std::vector<std::string_view> split_at(std::string_view text, char sep) {
    std::vector<std::string_view> out;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(sep, start);
        if (end == std::string_view::npos) {
            out.push_back(text.substr(start));
            return out;
        }
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        size_t start = i;
        while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        if (i > start) out.emplace_back(text.substr(start, i - start));
    }
    return out;
}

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
    auto fields = split_at(record, '\x1f');
    if (fields.size() < 7 || fields[0].empty()) return std::nullopt;
    Commit c;
    c.sha = std::string(fields[0]);
    c.parents = words(fields[1]);
    c.author = std::string(fields[2]);
    c.email = std::string(fields[3]);
    c.date = parse_seconds(fields[4]);
    c.subject = std::string(fields[5]);
    c.refs = decorations(fields[6]);
    return c;
}

std::vector<Commit> read_log(std::string_view text) {
    std::vector<Commit> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\0', start);
        if (end == std::string_view::npos) end = text.size();
        if (auto c = parse_commit(text.substr(start, end - start))) out.push_back(std::move(*c));
        start = end + 1;
    }
    return out;
}

}  // namespace history
}  // namespace lumvane_core
