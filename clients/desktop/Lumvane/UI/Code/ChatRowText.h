// The plain texts of a chat's rows: what each row says to a screen reader and what copying it
// gives, and the small texts the rows paint.
#pragma once

#include <QString>

#include <optional>

#include "Lumvane/Agent/ClaudeModels.h"

namespace lumvane::app {

// "+ ", "− " or two spaces, before an edit line's text.
QString editLinePrefix(ChatEdit::Line::Kind kind);
// "+N" and "−M" of an edit.
QString addedCountText(const ChatEdit& edit);
QString removedCountText(const ChatEdit& edit);
// "Turno terminado en N s"; none without a duration.
std::optional<QString> turnSummaryText(const ChatItem& item);
// "Herramienta <name>: <summary>".
QString toolHeaderText(const ChatItem& item);
// Under an answer the engine cut short: "Respuesta recortada"; none under a whole one.
std::optional<QString> cutAnswerText(const ChatItem& item);

// Everything the row shows, as plain text; a tool row adds its lines and output only while
// expanded.
QString rowPlainText(const ChatItem& item, bool expanded);

}  // namespace lumvane::app
