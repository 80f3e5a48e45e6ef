#include "assistant/service/guards.h"

namespace lumvane::assistant::service {

std::vector<std::string> git_forbidden() {
    static const char* const kSubcommands[] = {"commit", "push",  "pull",      "merge",
                                               "rebase", "reset", "checkout",  "switch",
                                               "stash",  "tag",   "branch -d", "branch -D"};
    std::vector<std::string> patterns;
    for (const char* sub : kSubcommands) patterns.push_back(std::string("Bash(git ") + sub + ":*)");
    return patterns;
}

std::string conflicts_message(const std::vector<std::string>& files) {
    std::string text = "Hay una fusión de git en curso con conflictos en estos archivos:\n";
    for (const std::string& f : files) text += "- " + f + "\n";
    text +=
        "\nResuelve cada conflicto editando el archivo: quita los marcadores <<<<<<<, ======= y "
        ">>>>>>> y deja un resultado que conserve la intención de los dos lados. Si no se pueden "
        "combinar, elige uno y explica por qué. Puedes leer el historial (git log, git diff, git "
        "show) para entender cada lado. No ejecutes git add, git commit, git merge, git checkout "
        "ni git reset: quien usa Lumvane revisará tus cambios, marcará los archivos como "
        "resueltos y completará la fusión. Al terminar, resume en pocas líneas qué hiciste en "
        "cada archivo.";
    return text;
}

}  // namespace lumvane::assistant::service
