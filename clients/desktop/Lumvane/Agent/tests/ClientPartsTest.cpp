/*
 * Checks the restart limit, the choice of engine program and data directory, and the format of
 * request ids. The restart test passes in its own times and the location tests a made-up
 * environment, so neither has to wait or depends on the variables of the machine. Only the program
 * test touches the disk, in a temporary directory.
 */
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <map>

#include "Lumvane/Agent/ProgramLocation.h"
#include "Lumvane/Agent/RequestId.h"
#include "Lumvane/Agent/RestartPolicy.h"
#include "TestSupport.h"

namespace lumvane::app {
namespace {

using namespace std::chrono_literals;

EnvironmentLookup fakeEnvironment(std::map<std::string, QString> values) {
    // The map is moved into the lambda, so the lookup owns its values and can outlive the call. An
    // unset name yields a null QString.
    return [values = std::move(values)](const char* name) {
        auto it = values.find(name);
        return it == values.end() ? QString() : it->second;
    };
}

TEST(RestartPolicy, ThreeRestartsWithinTheWindowThenNone) {
    RestartPolicy policy(60s);
    const auto start = RestartPolicy::Clock::now();
    EXPECT_TRUE(policy.allowRestart(start));
    EXPECT_TRUE(policy.allowRestart(start + 1s));
    EXPECT_TRUE(policy.allowRestart(start + 2s));
    EXPECT_FALSE(policy.allowRestart(start + 3s));
    // The first restart is 59.999 s old here and still fills a slot.
    EXPECT_FALSE(policy.allowRestart(start + 59s + 999ms));
    // Exactly 60 s old no longer counts: one slot is free again.
    EXPECT_TRUE(policy.allowRestart(start + 60s));
    // The restarts at 1 s, 2 s and 60 s fill the window again. The refused tries at 3 s and 59.999
    // s took no slot, or the one at 60 s would have failed too.
    EXPECT_FALSE(policy.allowRestart(start + 60s + 500ms));
}

TEST(ProgramLocation, EngineProgramInOrder) {
    QTemporaryDir appDir;
    const auto noEnvironment = fakeEnvironment({});
    const auto withVariable = fakeEnvironment({{"LUMVANE_AGENT_PATH", "/opt/engine"}});

    // A given path wins over the variable, and the bare name is the last resort.
    EXPECT_EQ(chooseAgentProgram(QString("/given"), withVariable, appDir.path()), "/given");
    EXPECT_EQ(chooseAgentProgram(std::nullopt, withVariable, appDir.path()), "/opt/engine");
    EXPECT_EQ(chooseAgentProgram(std::nullopt, noEnvironment, appDir.path()), "lumvane-agent");

    QFile beside(QDir(appDir.path()).filePath("lumvane-agent"));
    // Opening for writing creates an empty file, which should not be executable yet.
    ASSERT_TRUE(beside.open(QIODevice::WriteOnly));
    beside.close();
    EXPECT_EQ(chooseAgentProgram(std::nullopt, noEnvironment, appDir.path()), "lumvane-agent")
        << "a file that cannot run is passed over";
    // The owner's execute bit is enough to make the file count, and the result is then its full
    // path.
    beside.setPermissions(beside.permissions() | QFileDevice::ExeOwner);
    EXPECT_EQ(chooseAgentProgram(std::nullopt, noEnvironment, appDir.path()), beside.fileName());
}

TEST(ProgramLocation, DataDirectoryInOrder) {
    struct Case {
        const char* what;
        std::optional<QString> given;
        std::map<std::string, QString> environment;
        QString expected;
    };
    // Most rows also set a lower-ranked source, to prove that it loses. Given and variable paths
    // are used as they are, while the XDG and home paths get a Lumvane folder added.
    const Case cases[] = {
        {"given", QString("/given"), {{"LUMVANE_DATA_DIR", "/env"}}, "/given"},
        {"variable", std::nullopt, {{"LUMVANE_DATA_DIR", "/env"}, {"XDG_DATA_HOME", "/x"}}, "/env"},
        {"xdg", std::nullopt, {{"XDG_DATA_HOME", "/x"}, {"HOME", "/h"}}, "/x/Lumvane"},
        {"relative xdg ignored",
         std::nullopt,
         {{"XDG_DATA_HOME", "rel"}, {"HOME", "/h"}},
         "/h/.local/share/Lumvane"},
        {"home", std::nullopt, {{"HOME", "/h"}}, "/h/.local/share/Lumvane"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(chooseDataDirectory(c.given, fakeEnvironment(c.environment)), c.expected)
            << c.what;
    }
}

TEST(RequestId, UpperCaseUuidText) {
    const QString id = newRequestId();
    // A UUID has 32 hex digits and 4 hyphens, which makes 36 characters and leaves no room for
    // braces.
    EXPECT_EQ(id.size(), 36);
    EXPECT_EQ(id, id.toUpper());
    EXPECT_EQ(id.count('-'), 4);
    EXPECT_NE(id, newRequestId());
}

}  // namespace
}  // namespace lumvane::app
