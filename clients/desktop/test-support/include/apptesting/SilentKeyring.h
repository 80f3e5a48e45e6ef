#pragma once

// Keyrings that misbehave, each a Secret Service on a session bus of its own. Make one in a
// Sandbox before the first keyring call of the test process (the keyring library keeps its first
// session bus for good): it points the sandbox's DBUS_SESSION_BUS_ADDRESS at that bus.
//
//     testing::Sandbox sandbox;
//     testing::SilentKeyring keyring(sandbox);
//     ASSERT_TRUE(keyring.ready());
//     EXPECT_FALSE(runTask(Keychain::save("x", "cuenta", "servicio", 200ms)));

#include <QProcess>
#include <QStringList>

#include <chrono>

#include "apptesting/Sandbox.h"

namespace lumvane::app::testing {

// A Secret Service script run in its own D-Bus session, ended with the object.
class ScriptedKeyring {
  public:
    ScriptedKeyring(Sandbox& sandbox, const QString& script, const QStringList& arguments);
    ~ScriptedKeyring();
    ScriptedKeyring(const ScriptedKeyring&) = delete;
    ScriptedKeyring& operator=(const ScriptedKeyring&) = delete;

    // Whether the service owns its name; the reason is on standard error when not.
    bool ready() const { return ready_; }

  private:
    QProcess process_;
    bool ready_ = false;
};

// A keyring that never answers: it takes every call and holds it.
class SilentKeyring : public ScriptedKeyring {
  public:
    explicit SilentKeyring(Sandbox& sandbox);
};

// A keyring that answers late: every call goes on to the keyring of the test's own session (the
// keyring launcher's gnome-keyring), the calls of the methods named in `heldBack` ("CreateItem"
// for writes, "Delete" for removals) only after `delay`.
class LateKeyring : public ScriptedKeyring {
  public:
    LateKeyring(Sandbox& sandbox, std::chrono::milliseconds delay, const QStringList& heldBack);
};

}  // namespace lumvane::app::testing
