#include "assistant/service/guards.h"

#include <string_view>

namespace lumvane::assistant::service {

std::vector<std::string> git_forbidden() {
    // Each form is matched by the program from the command's start ("git "
    // is added), ":*" standing for any rest; a "*" inside matches any text.
    static const char* const kForms[] = {
        "commit:*",          "push:*",      "pull:*",           "merge:*",
        "rebase:*",          "reset:*",     "checkout:*",       "switch:*",
        "stash:*",           "tag:*",       "branch -d:*",      "branch -D:*",
        "branch --delete:*", "branch -f:*", "branch --force:*", "update-ref -d:*",
        "clean -*f*",        "restore:*",   "reflog expire:*",  "gc *--prune=now*"};
    std::vector<std::string> patterns;
    for (const char* form : kForms) patterns.push_back(std::string("Bash(git ") + form + ")");
    // The same forms after git's global options (`git -C . push`,
    // `git -c x=y push`, `git --no-pager push`): any words that begin with a
    // dash, then the form as a whole word.
    for (std::string_view form : kForms) {
        if (form.ends_with(":*")) {
            form.remove_suffix(2);
            patterns.push_back("Bash(git -* " + std::string(form) + ")");
            patterns.push_back("Bash(git -* " + std::string(form) + " *)");
        } else {
            patterns.push_back("Bash(git -* " + std::string(form) + ")");
        }
    }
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
