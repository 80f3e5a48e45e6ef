/*
 * Pins down both directions of the RFC 3339 handling: a table of texts drives the parser, with
 * nullopt for a rejected text, and fixed times drive the formatter, whose output is finally parsed
 * back.
 */
#include <gtest/gtest.h>

#include "base/time.h"

using namespace lumvane::base;
namespace chr = std::chrono;

TEST(Time, ParsesRfc3339IntoUtc) {
    const UtcTime base = chr::sys_days{chr::year{2024} / 5 / 1} + chr::hours{10};
    struct Row {
        const char* text;
        // An offset is subtracted to reach UTC, so 12:30 at +02:30 is 10:00; fractions are cut to
        // microseconds, so .123456789 gives 123456, not 123457.
        std::optional<UtcTime> want;
    } rows[] = {
        {"2024-05-01T10:00:00Z", base},
        {"2024-05-01t10:00:00z", base},
        {"2024-05-01 10:00:00Z", base},
        {"2024-05-01T10:00:00.5Z", base + chr::milliseconds{500}},
        {"2024-05-01T10:00:00.123456789Z", base + chr::microseconds{123456}},
        {"2024-05-01T12:30:00+02:30", base},
        {"2024-05-01T07:00:00-03:00", base},
        {"2024-05-01T09:59:60Z", base},  // leap second
        {"2024-05-01T10:00:00", std::nullopt},
        {"2024-05-01T10:00Z", std::nullopt},
        {"2024-05-01X10:00:00Z", std::nullopt},
        {"2024-02-30T10:00:00Z", std::nullopt},
        {"2024-05-01T24:00:00Z", std::nullopt},
        {"2024-05-01T10:00:61Z", std::nullopt},
        {"2024-05-01T10:00:00.Z", std::nullopt},
        {"2024-05-01T10:00:00+0200", std::nullopt},
        {"2024-05-01T10:00:00Z ", std::nullopt},
        {"24-05-01T10:00:00Z", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& row : rows) EXPECT_EQ(parse_rfc3339(row.text), row.want) << row.text;
}

TEST(Time, WritesMillisecondsAndZ) {
    // 7999 microseconds are 7.999 ms: the expected .007 proves cutting, as rounding would give
    // .008.
    auto t = chr::sys_days{chr::year{2024} / 5 / 1} + chr::hours{10} + chr::microseconds{7999};
    EXPECT_EQ(format_rfc3339_millis(t), "2024-05-01T10:00:00.007Z");
    EXPECT_EQ(format_rfc3339_millis(chr::sys_time<chr::milliseconds>{}),
              "1970-01-01T00:00:00.000Z");
    // This is -1 ms from the epoch; truncating towards zero instead of flooring would land on
    // 1970-01-01.
    auto before_epoch = chr::sys_days{chr::year{1969} / 12 / 31} + chr::hours{23} +
                        chr::minutes{59} + chr::seconds{59} + chr::milliseconds{999};
    EXPECT_EQ(format_rfc3339_millis(before_epoch), "1969-12-31T23:59:59.999Z");
    // The round trip loses the 999 microseconds, hence the floor.
    EXPECT_EQ(parse_rfc3339(format_rfc3339_millis(t)), chr::floor<chr::milliseconds>(t));
}
