// How long ago (or ahead) a moment is, in Spanish: short units, months and years spelled out.
#pragma once

#include <QString>

#include <cstdint>

namespace lumvane::app {

// The moment as unix seconds, against the current time.
QString relativeDate(std::int64_t unixSeconds);
// The same against a given "now", in unix seconds.
QString relativeDate(std::int64_t unixSeconds, std::int64_t nowSeconds);

}  // namespace lumvane::app
