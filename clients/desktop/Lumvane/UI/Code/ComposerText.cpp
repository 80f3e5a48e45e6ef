/*
 * Builds the composer's three menus and words the texts for its gauge and slash commands. Each
 * menu is built on first use and then shared by reference, and it is the only state kept here. The
 * help and the accessible name both take their number from contextPercent, so they agree, while
 * the tint compares the raw fraction.
 */
#include "Lumvane/UI/Code/ComposerText.h"

#include <algorithm>
#include <cmath>

#include "Lumvane/UI/Code/WorkingText.h"
#include "Lumvane/UI/Look/Palette.h"

namespace lumvane::app {

namespace {

// Pairs come value first and are stored label first, both read as UTF-8.
QList<PickerOption> options(std::initializer_list<std::pair<const char*, const char*>> pairs) {
    QList<PickerOption> list;
    for (const auto& [value, label] : pairs)
        list.append({QString::fromUtf8(label), QString::fromUtf8(value), {}});
    return list;
}

}  // namespace

const ComposerChoice& modelChoice() {
    static const ComposerChoice choice{"claudeModel", QStringLiteral("Modelo"),
                                       options({{"", "Modelo por defecto"},
                                                {"opus", "Opus"},
                                                {"sonnet", "Sonnet"},
                                                {"haiku", "Haiku"}})};
    return choice;
}

const ComposerChoice& effortChoice() {
    static const ComposerChoice choice{"claudeEffort", QStringLiteral("Esfuerzo"),
                                       options({{"", "Esfuerzo por defecto"},
                                                {"low", "Bajo"},
                                                {"medium", "Medio"},
                                                {"high", "Alto"}})};
    return choice;
}

const ComposerChoice& permissionChoice() {
    static const ComposerChoice choice{"claudePermissionMode", QStringLiteral("Permisos"),
                                       options({{"", "Permisos por defecto"},
                                                {"default", "Preguntar"},
                                                {"acceptEdits", "Aceptar ediciones"},
                                                {"plan", "Solo planificar"}}),
                                       true};
    return choice;
}

QString chosenValue(const ComposerChoice& choice, const QString& stored) {
    // Without menuOnly, a stored value the menu lacks passes through unchanged.
    if (!choice.menuOnly) return stored;
    for (const PickerOption& option : choice.options)
        if (option.value.toString() == stored) return stored;
    // A stored "foo" matches no option and becomes the empty value, which is the default entry.
    return {};
}

qint64 contextPercent(double fraction) {
    // NaN would pass through clamp, and converting it to an integer is undefined.
    if (std::isnan(fraction)) return 0;
    // An overfull context still reads above 100: 1.25 gives 125. Infinity stops at 1000, so the
    // conversion below always fits.
    const double clamped = std::clamp(fraction, 0.0, 10.0);
    return qint64(std::floor(clamped * 100 + 1e-9));
}

QColor contextTint(double fraction) {
    // NaN fails both comparisons and gets blue, in line with its 0 percent.
    if (fraction >= 0.9) return lvRed();
    if (fraction >= 0.7) return lvOrange();
    return lvBlue();
}

QString contextHelp(double fraction, std::optional<qint64> tokens, std::optional<qint64> window) {
    QString text = QStringLiteral("Contexto usado: %1 %").arg(contextPercent(fraction));
    if (tokens && window)
        text +=
            QStringLiteral(" (%1 de %2 tokens)").arg(formatTokens(*tokens), formatTokens(*window));
    return text +
           QStringLiteral(". Claude compacta la conversación solo cuando se acerca al límite.");
}

QString contextAccessibleName(double fraction) {
    return QStringLiteral("Contexto usado %1 por ciento").arg(contextPercent(fraction));
}

QString commandAccessibleText(const ClaudeCommand& command) {
    QString text = u'/' + command.name;
    // Name "review" with hint "[pr]" and no description gives "/review, [pr]".
    if (command.argumentHint && !command.argumentHint->isEmpty())
        text += QStringLiteral(", ") + *command.argumentHint;
    if (command.description && !command.description->isEmpty())
        text += QStringLiteral(", ") + *command.description;
    return text;
}

bool asksForCommands(const QString& draft) {
    if (!draft.startsWith(u'/')) return false;
    // "/" alone and "/review" ask; "/review 12" does not, nor does a draft with a line break.
    return std::none_of(draft.begin(), draft.end(), [](QChar c) { return c.isSpace(); });
}

}  // namespace lumvane::app
