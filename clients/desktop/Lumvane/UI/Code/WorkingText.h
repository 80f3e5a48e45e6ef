// The texts of the working line under a chat: what the assistant is doing, how long the run
// has taken, and how many tokens the answer has streamed; with the token and duration formats
// the composer shares.
#pragma once

#include <QColor>
#include <QString>

#include <optional>

#include "Lumvane/Agent/ClaudeModels.h"

namespace lumvane::app {

// A token count with a decimal comma: "999", "1,2k", "12k", "1,3M". Exact for every 64-bit
// count.
QString formatTokens(qint64 count);

// Milliseconds as "59 s", "12 m 34 s" or "25 h 00 m"; none or less reads "0 s".
QString formatDuration(qint64 ms);

// How the line shows an activity: its text, the dots' colour and whether they circle.
struct ActivityLook {
    QString text;
    QColor dotColor;
    bool moving = true;
};
ActivityLook activityLook(ChatActivity activity);

// The run's elapsed time at `nowMs` (milliseconds since 1970): none without a start, or when
// the start is not a finite number or the time does not fit in 64-bit milliseconds.
std::optional<QString> elapsedText(std::optional<double> runStartedAtMs, double nowMs);

// "↓ 1,2k tokens en esta respuesta"; empty (no tooltip) for none, zero or fewer.
QString streamedTokensTooltip(std::optional<qint64> streamedTokens);

// Whether the chat pane shows the working line for this state.
bool showsWorking(const ChatState& state);

}  // namespace lumvane::app
