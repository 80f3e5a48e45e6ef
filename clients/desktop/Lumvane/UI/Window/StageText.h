// The texts of the progress banner: Git's English stage names in Spanish, the stage line with
// its percentage, and the percentage the banner shows.
#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace lumvane::app {

// The Spanish label of a Git progress stage; a stage not known exactly (after lower-casing)
// comes back unchanged.
QString translateStage(const QString& stage);

// The engine may report more than 100 or less than 0; the bar and the text show 0…100.
int clampPercent(qint64 percent);

// The second line of the banner: the translated stage, the user part of any address in it
// hidden, and, with a percentage, " · 42%".
// None while the stage is empty.
std::optional<QString> stageLine(const QString& stage, std::optional<qint64> percent);

}  // namespace lumvane::app
