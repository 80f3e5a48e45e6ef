// The composer's texts and choices: the three persisted menus, the context gauge's percentage,
// tint and help, and what a slash-command suggestion says to a screen reader.
#pragma once

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

#include "Lumvane/Agent/ClaudeModels.h"
#include "Lumvane/UI/Look/MenuPicker.h"

namespace lumvane::app {

// One persisted choice: its settings key and its menu, the empty value first.
struct ComposerChoice {
    const char* key;
    QString title;
    QList<PickerOption> options;
    // Only a value of the menu counts: anything else the settings file holds is the empty value.
    bool menuOnly = false;
};

const ComposerChoice& modelChoice();
const ComposerChoice& effortChoice();
// Menu only: a settings file edited by hand never picks a mode the app does not offer.
const ComposerChoice& permissionChoice();
// `stored` as the choice takes it (see `menuOnly`).
QString chosenValue(const ComposerChoice& choice, const QString& stored);

// The gauge's whole percentage: f clamped to 0…10, then the whole part of f × 100 (a hair
// added, so 0.57 reads 57 and not 56).
qint64 contextPercent(double fraction);
// lvRed from 0.9 on, lvOrange from 0.7 on, lvBlue below.
QColor contextTint(double fraction);
// "Contexto usado: N %", the tokens in parentheses when both counts are known, and the
// closing sentence.
QString contextHelp(double fraction, std::optional<qint64> tokens, std::optional<qint64> window);
// "Contexto usado N por ciento".
QString contextAccessibleName(double fraction);

// "/name", then the hint and the description when they have text.
QString commandAccessibleText(const ClaudeCommand& command);
// Whether a draft asks for slash-command suggestions: it starts with "/" and has no blank.
bool asksForCommands(const QString& draft);

}  // namespace lumvane::app
