#pragma once
// RFC 3339 date-times: read as a UTC instant, written with milliseconds and "Z".

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace lumvane::base {

// A UTC instant; microseconds keep any date of years 0000–9999 in range.
using UtcTime = std::chrono::sys_time<std::chrono::microseconds>;

// "2024-05-01T10:00:00Z", with "T", "t" or a blank between date and time, an
// optional fraction (digits past microseconds are dropped), a leap second 60
// (counted into the next minute) and "Z", "z" or a "+hh:mm"/"-hh:mm" offset.
// Anything else gives nothing.
std::optional<UtcTime> parse_rfc3339(std::string_view text);

// "2024-05-01T10:00:00.123Z": UTC, exactly three digits of milliseconds.
std::string format_rfc3339_millis(std::chrono::sys_time<std::chrono::milliseconds> t);

template <class Duration>
std::string format_rfc3339_millis(std::chrono::sys_time<Duration> t) {
    return format_rfc3339_millis(std::chrono::floor<std::chrono::milliseconds>(t));
}

}  // namespace lumvane::base
