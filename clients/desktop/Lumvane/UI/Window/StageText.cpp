/*
 * Turns a progress stage and an optional percentage into one line of text for the user.
 * stageLine() is the entry: it translates the stage, hides address secrets in the result and then
 * appends the clamped percentage.
 */
#include "Lumvane/UI/Window/StageText.h"

#include "Lumvane/AddressSecrets.h"

#include <algorithm>
#include <array>
#include <utility>

namespace lumvane::app {

QString translateStage(const QString& stage) {
    static const std::array<std::pair<QString, QString>, 7> labels{{
        {QStringLiteral("receiving objects"), QStringLiteral("Descargando objetos")},
        {QStringLiteral("resolving deltas"), QStringLiteral("Procesando cambios")},
        {QStringLiteral("counting objects"), QStringLiteral("Contando objetos")},
        {QStringLiteral("enumerating objects"), QStringLiteral("Contando objetos")},
        {QStringLiteral("compressing objects"), QStringLiteral("Comprimiendo")},
        {QStringLiteral("writing objects"), QStringLiteral("Subiendo objetos")},
        {QStringLiteral("updating files"), QStringLiteral("Actualizando archivos")},
    }};
    const QString lowered = stage.toLower();
    for (const auto& [key, label] : labels) {
        // The whole text has to match, ignoring case: "Receiving objects" is translated, while a
        // longer line holding those words is returned unchanged.
        if (lowered == key) return label;
    }
    return stage;
}

int clampPercent(qint64 percent) {
    // Clamped before narrowing, so a huge value becomes 100 instead of overflowing int.
    return static_cast<int>(std::clamp<qint64>(percent, 0, 100));
}

std::optional<QString> stageLine(const QString& stage, std::optional<qint64> percent) {
    // An empty stage gives no line, even with a percentage.
    if (stage.isEmpty()) return std::nullopt;
    // A stage is git's or a remote's own line, which may name an address.
    QString line = hideAddressSecrets(translateStage(stage));
    if (percent) line += QStringLiteral(" · %1%").arg(clampPercent(*percent));
    return line;
}

}  // namespace lumvane::app
