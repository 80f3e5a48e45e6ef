#include "apptesting/SilentKeyring.h"

#include <iostream>

namespace lumvane::app::testing {

SilentKeyring::SilentKeyring(Sandbox& sandbox) {
    process_.setProgram(QStringLiteral("dbus-run-session"));
    process_.setArguments({QStringLiteral("--"), QStringLiteral("/usr/bin/python3"),
                           QStringLiteral(LUMVANE_SILENT_SECRET_SERVICE)});
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start();
    if (!process_.waitForStarted()) {
        std::cerr << "dbus-run-session: " << process_.errorString().toStdString() << "\n";
        return;
    }
    // The bus address, once the service owns its name.
    while (!process_.canReadLine()) {
        if (!process_.waitForReadyRead(30000)) {
            std::cerr << "the silent Secret Service did not start\n";
            return;
        }
    }
    const QByteArray address = process_.readLine().trimmed();
    if (address.isEmpty()) return;
    sandbox.setEnvironment("DBUS_SESSION_BUS_ADDRESS", address);
    ready_ = true;
}

SilentKeyring::~SilentKeyring() {
    if (process_.state() == QProcess::NotRunning) return;
    // The end of its input ends the service, and with it the bus.
    process_.closeWriteChannel();
    if (!process_.waitForFinished(10000)) {
        process_.kill();
        process_.waitForFinished();
    }
}

}  // namespace lumvane::app::testing
