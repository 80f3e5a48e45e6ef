/*
 * Picks the engine program and its data directory by trying sources in a fixed order and returning
 * the first that qualifies. The environment is read through the lookup passed in, so a caller can
 * supply values without touching the process.
 */
#include "Lumvane/Agent/ProgramLocation.h"

#include <QDir>
#include <QFileInfo>

namespace lumvane::app {

QString processEnvironment(const char* name) {
    return qEnvironmentVariable(name);
}

QString chooseAgentProgram(const std::optional<QString>& given,
                           const EnvironmentLookup& environment,
                           const QString& applicationDirectory) {
    // A given path wins even when it is empty, whereas an empty environment variable counts as
    // unset.
    if (given) return *given;
    const QString fromEnvironment = environment("LUMVANE_AGENT_PATH");
    if (!fromEnvironment.isEmpty()) return fromEnvironment;
    // An empty QDir means the current directory, so without this check a program lying there could
    // be chosen.
    if (!applicationDirectory.isEmpty()) {
        const QString beside =
            QDir(applicationDirectory).filePath(QString::fromLatin1(kAgentProgramName));
        if (QFileInfo(beside).isExecutable()) return beside;
    }
    return QString::fromLatin1(kAgentProgramName);
}

QString chooseDataDirectory(const std::optional<QString>& given,
                            const EnvironmentLookup& environment) {
    if (given) return *given;
    const QString fromEnvironment = environment("LUMVANE_DATA_DIR");
    if (!fromEnvironment.isEmpty()) return fromEnvironment;
    // A relative XDG_DATA_HOME is invalid and ignored, as the XDG base directory rules say.
    const QString xdgDataHome = environment("XDG_DATA_HOME");
    if (QDir::isAbsolutePath(xdgDataHome)) return QDir(xdgDataHome).filePath("Lumvane");
    return QDir(environment("HOME")).filePath(".local/share/Lumvane");
}

}  // namespace lumvane::app
