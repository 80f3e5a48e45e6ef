/*
 * Turns the state of a run into the Spanish texts and colours of the working line. The formats
 * work on whole numbers, and elapsedText checks its floating-point times before handing them to
 * formatDuration.
 */
#include "Lumvane/UI/Code/WorkingText.h"

#include <cmath>

#include "Lumvane/UI/Look/Palette.h"

namespace lumvane::app {
namespace {

// Wide enough for any 64-bit count plus the rounding added to it.
__extension__ typedef __int128 Wide;

QString decimal(Wide value) {
    if (value == 0) return QStringLiteral("0");
    const bool negative = value < 0;
    QString digits;
    // The remainder takes the sign of the value, so a negative count gives its digits without
    // being negated first.
    while (value != 0) {
        const int digit = static_cast<int>(value % 10);
        digits.prepend(QChar(u'0' + (negative ? -digit : digit)));
        value /= 10;
    }
    if (negative) digits.prepend(u'-');
    return digits;
}

}  // namespace

QString formatTokens(qint64 count) {
    const Wide n = count;
    if (n <= 999) return decimal(n);
    // 9949 + 50 is 9999, read "9,9k"; 9950 would round to ten thousand, so it goes to the next
    // branch and reads "10k".
    if (n <= 9949) {
        const Wide c = n + 50;
        return decimal(c / 1000) + u',' + decimal((c / 100) % 10) + u'k';
    }
    if (n <= 999999) return decimal((n + 500) / 1000) + u'k';
    const Wide c = n + 50000;
    return decimal(c / 1000000) + u',' + decimal((c / 100000) % 10) + u'M';
}

QString formatDuration(qint64 ms) {
    if (ms <= 0) return QStringLiteral("0 s");
    const qint64 s = ms / 1000;
    if (ms <= 59999) return QStringLiteral("%1 s").arg(s);
    // 754000 ms gives 12 and 754 % 60 = 34: "12 m 34 s".
    if (ms <= 3599999)
        return QStringLiteral("%1 m %2 s").arg(ms / 60000).arg(s % 60, 2, 10, QChar(u'0'));
    return QStringLiteral("%1 h %2 m").arg(ms / 3600000).arg((s % 3600) / 60, 2, 10, QChar(u'0'));
}

ActivityLook activityLook(ChatActivity activity) {
    switch (activity) {
        case ChatActivity::Thinking:
            return {QStringLiteral("Pensando…"), lvBlue(), true};
        case ChatActivity::Responding:
            return {QStringLiteral("Respondiendo…"), lvBlue(), true};
        case ChatActivity::Compacting:
            return {QStringLiteral("Compactando el chat…"), lvBlue(), true};
        case ChatActivity::WaitingPermission:
            return {QStringLiteral("Espera tu permiso"), lvOrange(), false};
        case ChatActivity::WaitingAnswer:
            return {QStringLiteral("Espera tu respuesta"), lvOrange(), false};
        case ChatActivity::Idle:
        case ChatActivity::Unknown:
            break;
    }
    // Idle can come here too: showsWorking is true for a run whose activity is still Idle.
    return {QStringLiteral("Trabajando…"), lvBlue(), true};
}

std::optional<QString> elapsedText(std::optional<double> runStartedAtMs, double nowMs) {
    if (!runStartedAtMs || !std::isfinite(*runStartedAtMs) || !std::isfinite(nowMs))
        return std::nullopt;
    // A start later than now gives a negative time, which formatDuration reads as "0 s".
    const double elapsed = std::trunc(nowMs - *runStartedAtMs);
    // 2^63 is exact as a double; the range of qint64 is [-2^63, 2^63).
    constexpr double kLimit = 9223372036854775808.0;
    // Must come before the cast: converting a double outside the range of qint64 is undefined.
    if (!std::isfinite(elapsed) || elapsed < -kLimit || elapsed >= kLimit) return std::nullopt;
    return formatDuration(static_cast<qint64>(elapsed));
}

QString streamedTokensTooltip(std::optional<qint64> streamedTokens) {
    if (!streamedTokens || *streamedTokens <= 0) return {};
    return QStringLiteral("↓ ") + formatTokens(*streamedTokens) +
           QStringLiteral(" tokens en esta respuesta");
}

bool showsWorking(const ChatState& state) {
    return state.running || state.activity != ChatActivity::Idle;
}

}  // namespace lumvane::app
