/*
 * Turns one chat item into plain text. rowPlainText collects the row's lines in a list, branching
 * on the item's kind, and joins them with line breaks; the small helpers above it build single
 * pieces that can also be used alone. Nothing is kept between calls: the result depends on the
 * item and, for tool rows, on whether the row is expanded. Missing optional fields read as empty
 * text or drop their line.
 */
#include "Lumvane/UI/Code/ChatRowText.h"

#include <QFileInfo>
#include <QStringList>

#include "Lumvane/UI/Parts/AnswerMarkdown.h"

namespace lumvane::app {

QString editLinePrefix(ChatEdit::Line::Kind kind) {
    switch (kind) {
        case ChatEdit::Line::Kind::Added:
            return QStringLiteral("+ ");
        case ChatEdit::Line::Kind::Removed:
            return QStringLiteral("− ");
        case ChatEdit::Line::Kind::Context:
        case ChatEdit::Line::Kind::Gap:
            break;
    }
    return QStringLiteral("  ");
}

QString addedCountText(const ChatEdit& edit) {
    return QStringLiteral("+%1").arg(edit.added);
}

QString removedCountText(const ChatEdit& edit) {
    return QStringLiteral("−%1").arg(edit.removed);
}

std::optional<QString> turnSummaryText(const ChatItem& item) {
    if (!item.durationMs) return std::nullopt;
    return QStringLiteral("Turno terminado en %1 s").arg(*item.durationMs / 1000);
}

QString toolHeaderText(const ChatItem& item) {
    return QStringLiteral("Herramienta ") + item.name.value_or(QString()) + QStringLiteral(": ") +
           item.summary.value_or(QString());
}

std::optional<QString> cutAnswerText(const ChatItem& item) {
    if (!item.truncated.value_or(false)) return std::nullopt;
    return QStringLiteral("Respuesta recortada");
}

QString rowPlainText(const ChatItem& item, bool expanded) {
    QStringList lines;
    switch (item.kind) {
        case ChatItem::Kind::User:
            lines << QStringLiteral("Tú: ") + item.text.value_or(QString());
            // Attachments are listed by file name only: /docs/plan.pdf adds the line plan.pdf.
            for (const QString& path : item.attachments.value_or(QStringList()))
                lines << QFileInfo(path).fileName();
            break;
        case ChatItem::Kind::Assistant:
            lines << QStringLiteral("Claude: ") + answerPlainText(item.text.value_or(QString()));
            if (auto cut = cutAnswerText(item)) lines << *cut;
            break;
        case ChatItem::Kind::Tool: {
            // The header stays one line, its parts joined by commas: a denied tool named Edit with
            // the summary a.cpp, 3 lines added and 1 removed reads "Herramienta Edit: a.cpp, +3
            // −1, Denegado".
            QStringList header{toolHeaderText(item)};
            if (item.edit)
                header << addedCountText(*item.edit) + u' ' + removedCountText(*item.edit);
            if (item.permissionDenied.value_or(false)) header << QStringLiteral("Denegado");
            lines << header.join(QStringLiteral(", "));
            if (expanded) {
                if (item.edit)
                    for (const ChatEdit::Line& line : item.edit->lines)
                        lines << editLinePrefix(line.kind) + line.text;
                if (item.output && !item.output->isEmpty()) lines << *item.output;
            }
            break;
        }
        case ChatItem::Kind::Compacted:
            lines << QStringLiteral("Chat compactado");
            break;
        case ChatItem::Kind::Question: {
            const auto answers = item.answers.value_or(QMap<QString, QString>());
            for (const QString& question : item.questions.value_or(QStringList())) {
                lines << question;
                // Answers are looked up by the question's full text; a question without one keeps
                // its own line and gets no arrow line.
                if (answers.contains(question))
                    lines << QStringLiteral("→ ") + answers.value(question);
            }
            break;
        }
        case ChatItem::Kind::CommandResult:
            if (item.command) lines << *item.command;
            // This line is added even when there is no output, so such a command's text ends in an
            // empty line.
            lines << item.output.value_or(QString());
            break;
        case ChatItem::Kind::TurnSummary:
            if (auto text = turnSummaryText(item)) lines << *text;
            break;
        case ChatItem::Kind::Notice:
            lines << item.text.value_or(QString());
            break;
        case ChatItem::Kind::Unknown:
            break;
    }
    // A kind that added no lines, such as Unknown or a turn summary without a duration, gives an
    // empty string.
    return lines.join(u'\n');
}

}  // namespace lumvane::app
