#include "lock_words.h"

#include <filesystem>

#include "base/text.h"

namespace lumvane::core::stale_lock {

namespace fs = std::filesystem;
using lumvane::base::format;

namespace {

// "hace 3 minutos": the age in the largest whole unit.
std::string age_words(int64_t seconds) {
    struct Unit {
        int64_t size;
        const char* one;
        const char* many;
    };
    static const Unit kUnits[] = {{86400, "día", "días"},
                                  {3600, "hora", "horas"},
                                  {60, "minuto", "minutos"},
                                  {1, "segundo", "segundos"}};
    for (const Unit& unit : kUnits) {
        const int64_t count = seconds / unit.size;
        if (count >= 1 || unit.size == 1) {
            return "hace " + std::to_string(count) + " " + (count == 1 ? unit.one : unit.many);
        }
    }
    return {};
}

// "«git commit -a» (proceso 4711)": a git, or what a git started, by its
// command line; any other process by its name.
std::string who(const LockProcess& p) {
    const std::string& label = p.git && !p.command.empty() ? p.command
                               : !p.name.empty()           ? p.name
                                                           : p.command;
    const std::string pid = std::to_string(p.pid);
    if (label.empty()) return format("Un programa (proceso {})", {pid});
    return format("«{}» (proceso {})", {label, pid});
}

// The processes that go with the error, after the one named (`named`), and
// how many more there were: " Otros procesos que podrían estar usándolo:
// «sh» (proceso 2), «sleep» (proceso 3) y 2 más."
std::string others(const std::vector<LockProcess>& seen, pid_t named) {
    std::vector<std::string> items;
    for (size_t i = 0; i < seen.size() && i < kProcessesShown; ++i) {
        if (seen[i].pid != named) items.push_back(who(seen[i]));
    }
    if (seen.size() > kProcessesShown) {
        items.push_back(std::to_string(seen.size() - kProcessesShown) + " más");
    }
    if (items.empty()) return {};
    std::string text = " Otros procesos que podrían estar usándolo: ";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += i + 1 == items.size() ? " y " : ", ";
        text += items[i];
    }
    return text + ".";
}

std::vector<LockProcess> shown(const std::vector<LockProcess>& seen) {
    return {seen.begin(),
            seen.begin() + static_cast<std::ptrdiff_t>(std::min(seen.size(), kProcessesShown))};
}

const LockProcess* find(const std::vector<LockProcess>& seen, pid_t pid) {
    for (const auto& p : seen) {
        if (p.pid == pid) return &p;
    }
    return nullptr;
}

}  // namespace

Error busy(const Verdict& verdict, Error git_error) {
    if (!verdict.lock) return git_error;
    const BlockingLock& lock = *verdict.lock;
    const std::string name = fs::path(lock.path).filename().string();
    const bool offered =
        verdict.why != Hold::Open && verdict.why != Hold::Foreign && verdict.why != Hold::Git;
    std::string detail = format(
        "El archivo de bloqueo «{}» {}.",
        {lock.path, lock.age_seconds ? "se creó " + age_words(*lock.age_seconds)
                                     : std::string("tiene una fecha posterior a la hora de este "
                                                   "equipo, así que no se sabe cuándo se creó")});
    // The process the reason names.
    const LockProcess* named = nullptr;
    switch (verdict.why) {
        case Hold::Foreign:
            detail += " Es de otro usuario.";
            break;
        case Hold::Young:
        case Hold::Shared:
            break;
        case Hold::Open:
            named = find(verdict.processes, verdict.opener);
            detail +=
                " " + (named ? who(*named) : std::string("Un programa")) + " lo tiene abierto.";
            break;
        case Hold::Git:
        case Hold::Inside:
            if (!verdict.processes.empty()) named = &verdict.processes.front();
            detail += " " + (named ? who(*named) : std::string("Un programa")) +
                      " está trabajando en la carpeta del repositorio.";
            break;
        case Hold::Unsure:
            detail += verdict.program.empty()
                          ? std::string(
                                " Lumvane no puede ver todos los programas que podrían "
                                "estar usándolo.")
                          : format(" Lumvane no puede ver si «{}» (proceso {}) lo está usando.",
                                   {verdict.program, std::to_string(verdict.pid)});
            break;
    }
    if (verdict.shared && offered) {
        detail +=
            " Está en una carpeta que comparten otros equipos (un disco de red): Lumvane no "
            "puede ver si algún programa de esos equipos lo está usando.";
    }
    detail += others(verdict.processes, named ? named->pid : 0);
    if (git_error.detail && !git_error.detail->empty()) detail += "\n\n" + *git_error.detail;
    // A lock that may be offered may well be no one's: waiting for whatever
    // works in the folder (a terminal's shell, an editor) may never end.
    const std::string message =
        offered ? format(
                      "El repositorio está bloqueado ({}): puede que otro programa lo esté "
                      "usando.",
                      {name})
                : format(
                      "Otro programa está usando el repositorio ({}). Espera a que termine "
                      "e inténtalo de nuevo.",
                      {name});
    Error error = Error::make(ErrorCode::RepoBusy, message).with_detail(std::move(detail));
    // Neither a file that a process has open, nor one a git may come back
    // to, nor another user's is offered for removal.
    if (offered) error.lock = lock;
    error.processes = shown(verdict.processes);
    return error;
}

Error git_at_work(const std::vector<LockProcess>& seen, const std::string& name) {
    const std::string first = seen.empty() ? std::string("Un programa de Git") : who(seen.front());
    Error error = Error::make(ErrorCode::RepoBusy,
                              format("{} está trabajando en el repositorio. No se ha quitado el "
                                     "bloqueo ({}): deja que termine o ciérralo.",
                                     {first, lumvane::base::lossy_utf8(name)}));
    const std::string rest =
        std::string(lumvane::base::trim(others(seen, seen.empty() ? 0 : seen.front().pid)));
    if (!rest.empty()) error.detail = rest;
    error.processes = shown(seen);
    return error;
}

}  // namespace lumvane::core::stale_lock
