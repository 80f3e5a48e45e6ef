// Starting Lumvane with the desktop session: the XDG autostart entry
// $XDG_CONFIG_HOME/autostart/lumvane.desktop (else ~/.config/autostart/lumvane.desktop).
#pragma once

#include <QString>

#include <optional>

namespace lumvane::app {

// A program path as the Exec key of a desktop entry holds it: always in double quotes, with
// '"', '`', '$' and '\' escaped inside them and '%' doubled, then the file's own string escapes
// (so one literal backslash is written as four).
QString desktopExecValue(const QString& program);

class AutostartEntry {
  public:
    // The entry of the current environment, starting this program.
    AutostartEntry();
    AutostartEntry(QString file, QString program);

    static QString defaultFile();
    const QString& file() const { return file_; }

    // On exactly when the file exists and does not say Hidden=true.
    bool enabled() const;
    // Writes the entry (atomically) or removes it; a missing file counts as removed. The
    // file error's description on failure.
    std::optional<QString> setEnabled(bool on) const;

    // What the entry holds for a program.
    static QByteArray contents(const QString& program);

  private:
    QString file_;
    QString program_;
};

}  // namespace lumvane::app
