// What the engine found when a repository was busy, as the error alert and the question before
// removing a lock say it: the processes working there, and when the lock may be removed. Names
// and command lines are outside text: one line each, shown as written (alertDetail).
#pragma once

#include "Lumvane/Agent/AgentError.h"

#include <QList>
#include <QString>

#include <optional>

namespace lumvane::app {

// Whether one of the processes is a git, or was started by one.
bool gitAtWork(const QList<BusyProcess>& processes);

// A git and what it started by their command lines, «git commit -a» (proceso 4711), saying to
// let them finish or close them first; any other program by its name, bash (proceso 4799).
// Empty for no process.
QString busyProcessesText(const QList<BusyProcess>& processes);

// «Si ningún programa de Git lo usa, podrás quitarlo dentro de 45 segundos.» while the lock is
// too young to be offered; «…, puedes quitarlo.» once it is (no `secondsLeft`).
QString lockOfferText(std::optional<qint64> secondsLeft);

// Outside text on one line as written: alertDetail's care, line breaks and tabs as spaces.
QString oneLine(const QString& text);

}  // namespace lumvane::app
