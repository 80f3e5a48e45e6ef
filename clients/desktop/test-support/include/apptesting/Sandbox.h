#pragma once

// A sealed world for one app test, shared by every test of the app's model and screens.
//
// A Sandbox gives the test process its own HOME, XDG_CONFIG_HOME, XDG_DATA_HOME,
// LUMVANE_DATA_DIR and Git configuration (an identity in its home, no system file), points
// LUMVANE_AGENT_PATH at the recording wrapper around this build's real lumvane-agent, and puts
// everything back when it goes. Make it before the AppModel: the model and the engine read the
// environment when they start. Each CTest case runs in its own process, so cases never share
// it.
//
//     TEST(Model, RefreshSendsTheFiveReads) {
//         testing::Sandbox sandbox;
//         const QString root = sandbox.makeRepository("uno", {{"a.txt", "hola\n"}});
//         AppModel model;
//         ASSERT_FALSE(model.agent().start());
//         ...
//         EXPECT_EQ(sandbox.log().requests("repo.status").size(), 1);
//     }
//
// Every JSON-RPC line in both directions is in sandbox.log(), in the order the app saw it.
// sandbox.hold("branch.list") keeps back the engine's answers to the requests of that method
// sent from then on, until sandbox.release(); the answers then go out in order.
//
// Tests that use the keyring register their executable with lumvane_keyring_tests() (see
// test-support/CMakeLists.txt): each case then runs in its own D-Bus session with an unlocked
// gnome-keyring in a throw-away home.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <optional>
#include <utility>

#include "apptesting/EngineLog.h"

namespace lumvane::app::testing {

class Sandbox {
  public:
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    // The sandbox's folder (canonical) and the folders it made inside.
    QString root() const { return root_; }
    QString home() const;
    QString configHome() const;
    QString dataHome() const;
    QString engineDataDir() const;
    QString logPath() const;

    // A folder under root()/work, made if needed.
    QString folder(const QString& name) const;
    // A repository on branch main with one commit of `files` (path, content); its root.
    QString makeRepository(const QString& name,
                           const QList<std::pair<QString, QByteArray>>& files) const;
    // A repository whose branches main and feat each change the second line of saludo.txt
    // ("hola\nmundo\n" before, "tierra" on main, "planeta" on feat): merging feat into main
    // stops on a conflict. On main; its root.
    QString makeConflictingRepository(const QString& name) const;
    // Runs git in `where` with the sandbox's environment; the test fails when it fails.
    QString git(const QString& where, const QStringList& arguments) const;
    void writeFile(const QString& path, const QByteArray& content) const;

    // What the engine wrapper has recorded so far.
    EngineLog log() const;
    void hold(const QString& method) const;
    void release() const;

    // Sets a variable for the rest of the sandbox's life (unset with none).
    void setEnvironment(const char* name, const std::optional<QByteArray>& value);

  private:
    QTemporaryDir dir_;
    QString root_;
    QList<std::pair<QByteArray, std::optional<QByteArray>>> saved_;
};

}  // namespace lumvane::app::testing
