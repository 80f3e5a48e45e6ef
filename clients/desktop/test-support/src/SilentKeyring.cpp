/*
 * Runs a Python script as a Secret Service on a session bus of its own and points the sandbox at
 * that bus. The constructor blocks until the script prints the bus address as its first line;
 * ready_ is set only after the sandbox has that address, so a failed start leaves it unset.
 */
#include "apptesting/SilentKeyring.h"

#include <iostream>

namespace lumvane::app::testing {

ScriptedKeyring::ScriptedKeyring(Sandbox& sandbox, const QString& script,
                                 const QStringList& arguments) {
    process_.setProgram(QStringLiteral("dbus-run-session"));
    process_.setArguments(
        QStringList{QStringLiteral("--"), QStringLiteral("/usr/bin/python3"), script} + arguments);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start();
    if (!process_.waitForStarted()) {
        std::cerr << "dbus-run-session: " << process_.errorString().toStdString() << "\n";
        return;
    }
    // The bus address, once the service owns its name.
    while (!process_.canReadLine()) {
        // The 30 seconds apply to each wait for output, not to the whole start.
        if (!process_.waitForReadyRead(30000)) {
            std::cerr << "the Secret Service " << script.toStdString() << " did not start\n";
            return;
        }
    }
    const QByteArray address = process_.readLine().trimmed();
    if (address.isEmpty()) return;
    // The sandbox restores the former address when it is destroyed itself, not when this keyring
    // ends.
    sandbox.setEnvironment("DBUS_SESSION_BUS_ADDRESS", address);
    ready_ = true;
}

ScriptedKeyring::~ScriptedKeyring() {
    if (process_.state() == QProcess::NotRunning) return;
    // The end of its input ends the service, and with it the bus.
    process_.closeWriteChannel();
    if (!process_.waitForFinished(10000)) {
        process_.kill();
        process_.waitForFinished();
    }
}

SilentKeyring::SilentKeyring(Sandbox& sandbox)
    : ScriptedKeyring(sandbox, QStringLiteral(LUMVANE_SILENT_SECRET_SERVICE), {}) {}

// The address is read before the base constructor replaces it, so the script receives the bus in
// use until now, or an empty text if there was none. The held-back entries travel as one argument:
// "a" and "b" become "a,b".
LateKeyring::LateKeyring(Sandbox& sandbox, std::chrono::milliseconds delay,
                         const QStringList& heldBack)
    : ScriptedKeyring(sandbox, QStringLiteral(LUMVANE_LATE_SECRET_SERVICE),
                      {qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"),
                       QString::number(delay.count()), heldBack.join(u',')}) {}

}  // namespace lumvane::app::testing
