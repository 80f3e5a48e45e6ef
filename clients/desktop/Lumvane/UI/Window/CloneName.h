// Where a clone goes: the folder name taken from the address, and the destination path.
#pragma once

#include <QString>

namespace lumvane::app {

// The folder name an address leads to: its last piece between "/" and ":", without one
// trailing ".git", never a piece of its user part (git's own rule). "." and ".." give nothing:
// they would name the parent folder itself.
QString derivedName(const QString& url);
// The address as sent: spaces and tabs trimmed from both ends, line breaks kept.
QString trimmedAddress(const QString& url);
// Whether "Clonar" can start.
bool canClone(const QString& url, const QString& name);
// "Guardar en" joined with the folder name.
QString cloneDestination(const QString& parent, const QString& url, const QString& name);
// The home folder joined with "Proyectos".
QString defaultCloneParent();

}  // namespace lumvane::app
