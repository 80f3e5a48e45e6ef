#pragma once

// A keyring that never answers: a Secret Service on a session bus of its own that takes every
// call and holds it. Make it in a Sandbox before the first keyring call of the test process
// (the keyring library keeps its first session bus for good): it points the sandbox's
// DBUS_SESSION_BUS_ADDRESS at that bus.
//
//     testing::Sandbox sandbox;
//     testing::SilentKeyring keyring(sandbox);
//     ASSERT_TRUE(keyring.ready());
//     EXPECT_FALSE(runTask(Keychain::save("x", "cuenta", "servicio", 200ms)));

#include <QProcess>

#include "apptesting/Sandbox.h"

namespace lumvane::app::testing {

class SilentKeyring {
  public:
    explicit SilentKeyring(Sandbox& sandbox);
    ~SilentKeyring();
    SilentKeyring(const SilentKeyring&) = delete;
    SilentKeyring& operator=(const SilentKeyring&) = delete;

    // Whether the service owns its name; the reason is on standard error when not.
    bool ready() const { return ready_; }

  private:
    QProcess process_;
    bool ready_ = false;
};

}  // namespace lumvane::app::testing
