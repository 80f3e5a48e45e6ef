/*
 * Turns RFC 3339 text into a UTC time point, and a time point into such text with milliseconds.
 * The parser moves one position through the text from left to right, its helpers advancing it only
 * on a match, and gives nullopt at the first thing out of place.
 */
#include "base/time.h"

#include <cstdio>

namespace lumvane::base {

namespace chr = std::chrono;

namespace {

// Reads exactly `n` ASCII digits at `pos`.
bool digits(std::string_view s, size_t& pos, size_t n, int& out) {
    if (pos + n > s.size()) return false;
    int v = 0;
    for (size_t i = 0; i < n; ++i) {
        char c = s[pos + i];
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    pos += n;
    out = v;
    return true;
}

bool expect(std::string_view s, size_t& pos, char c) {
    if (pos >= s.size() || s[pos] != c) return false;
    ++pos;
    return true;
}

}  // namespace

std::optional<UtcTime> parse_rfc3339(std::string_view s) {
    size_t pos = 0;
    int year, month, day, hour, minute, second;
    if (!digits(s, pos, 4, year) || !expect(s, pos, '-') || !digits(s, pos, 2, month) ||
        !expect(s, pos, '-') || !digits(s, pos, 2, day))
        return std::nullopt;
    if (pos >= s.size() || (s[pos] != 'T' && s[pos] != 't' && s[pos] != ' ')) return std::nullopt;
    ++pos;
    if (!digits(s, pos, 2, hour) || !expect(s, pos, ':') || !digits(s, pos, 2, minute) ||
        !expect(s, pos, ':') || !digits(s, pos, 2, second))
        return std::nullopt;
    // Second 60 is let through for leap seconds; the sum below carries it over, so 23:59:60
    // becomes 00:00:00 of the next day.
    if (hour > 23 || minute > 59 || second > 60) return std::nullopt;

    int64_t micros = 0;
    if (pos < s.size() && s[pos] == '.') {
        ++pos;
        size_t start = pos;
        int64_t scale = 100000;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
            // The first digit is worth 100000 microseconds. After six digits the scale is 0, so
            // the rest are read but add nothing: ".1234567" gives 123456.
            micros += (s[pos] - '0') * scale;
            scale /= 10;
            ++pos;
        }
        if (pos == start) return std::nullopt;
    }

    int offset_minutes = 0;
    if (pos >= s.size()) return std::nullopt;
    if (s[pos] == 'Z' || s[pos] == 'z') {
        ++pos;
    } else if (s[pos] == '+' || s[pos] == '-') {
        int sign = s[pos] == '-' ? -1 : 1;
        ++pos;
        int oh, om;
        if (!digits(s, pos, 2, oh) || !expect(s, pos, ':') || !digits(s, pos, 2, om) || oh > 23 ||
            om > 59)
            return std::nullopt;
        // The local time is ahead of UTC by this much, so it is subtracted below: 12:00:00+02:00
        // is 10:00:00 UTC.
        offset_minutes = sign * (oh * 60 + om);
    } else {
        return std::nullopt;
    }
    if (pos != s.size()) return std::nullopt;

    chr::year_month_day ymd{chr::year{year}, chr::month{static_cast<unsigned>(month)},
                            chr::day{static_cast<unsigned>(day)}};
    // Refuses days such as 2023-02-29 before sys_days, which needs a valid date.
    if (!ymd.ok()) return std::nullopt;
    UtcTime t = chr::sys_days{ymd} + chr::hours{hour} + chr::minutes{minute} +
                chr::seconds{second} + chr::microseconds{micros} - chr::minutes{offset_minutes};
    return t;
}

std::string format_rfc3339_millis(chr::sys_time<chr::milliseconds> t) {
    // floor, unlike a cast, rounds down before 1970 too, so the time of day is never negative: -1
    // ms gives 1969-12-31T23:59:59.999Z.
    auto days = chr::floor<chr::days>(t);
    chr::year_month_day ymd{days};
    chr::hh_mm_ss<chr::milliseconds> tod{t - days};
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", int(ymd.year()),
                  unsigned(ymd.month()), unsigned(ymd.day()), int(tod.hours().count()),
                  int(tod.minutes().count()), int(tod.seconds().count()),
                  int(tod.subseconds().count()));
    return buf;
}

}  // namespace lumvane::base
