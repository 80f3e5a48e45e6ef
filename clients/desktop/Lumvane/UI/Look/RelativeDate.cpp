#include "Lumvane/UI/Look/RelativeDate.h"

#include <QDateTime>

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include <array>
#include <memory>
#include <utility>

namespace lumvane::app {
namespace {

// The units from largest to smallest; the text uses the largest one whose
// calendar difference is at least one.
constexpr std::array<std::pair<UCalendarDateFields, URelativeDateTimeUnit>, 7> kUnits = {{
    {UCAL_YEAR, UDAT_REL_UNIT_YEAR},
    {UCAL_MONTH, UDAT_REL_UNIT_MONTH},
    {UCAL_WEEK_OF_YEAR, UDAT_REL_UNIT_WEEK},
    {UCAL_DATE, UDAT_REL_UNIT_DAY},
    {UCAL_HOUR_OF_DAY, UDAT_REL_UNIT_HOUR},
    {UCAL_MINUTE, UDAT_REL_UNIT_MINUTE},
    {UCAL_SECOND, UDAT_REL_UNIT_SECOND},
}};

QString toQString(const icu::UnicodeString& text) {
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

}  // namespace

QString relativeDate(std::int64_t unixSeconds) {
    return relativeDate(unixSeconds, QDateTime::currentSecsSinceEpoch());
}

QString relativeDate(std::int64_t unixSeconds, std::int64_t nowSeconds) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale("es_ES");
    // Calendar differences in the user's time zone, as a person counts days.
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(locale, status));
    if (U_FAILURE(status)) return {};
    const UDate target = static_cast<UDate>(unixSeconds) * 1000.0;
    calendar->setTime(static_cast<UDate>(nowSeconds) * 1000.0, status);

    // This very second has just happened: a negative zero makes the formatter speak of the
    // past ("hace 0 s") instead of the future.
    double offset = -0.0;
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    for (const auto& [field, relativeUnit] : kUnits) {
        // Each difference moves the calendar on, so the next field counts
        // what is left.
        const int32_t difference = calendar->fieldDifference(target, field, status);
        if (U_FAILURE(status)) return {};
        if (difference != 0) {
            offset = difference;
            unit = relativeUnit;
            break;
        }
    }

    // Months and years are spelled out: their short forms ("m", "a") read as minutes or nothing.
    const bool spelledOut = unit == UDAT_REL_UNIT_MONTH || unit == UDAT_REL_UNIT_YEAR;
    icu::RelativeDateTimeFormatter formatter(locale, nullptr,
                                             spelledOut ? UDAT_STYLE_LONG : UDAT_STYLE_SHORT,
                                             UDISPCTX_CAPITALIZATION_NONE, status);
    if (U_FAILURE(status)) return {};
    icu::UnicodeString text;
    formatter.formatNumeric(offset, unit, text, status);
    if (U_FAILURE(status)) return {};
    return toQString(text);
}

}  // namespace lumvane::app
