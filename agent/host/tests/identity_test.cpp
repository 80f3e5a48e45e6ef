// The global commit identity through the real engine, in a private home.
#include <gtest/gtest.h>

#include "base/json.h"
#include "testing/engine_process.h"
#include "testing/git_fixture.h"
#include "testing/temp_dir.h"

using lumvane::base::json;
using lumvane::testing::EngineProcess;
using lumvane::testing::TempDir;
namespace fs = std::filesystem;

namespace {

// Reads and sets git's global identity through the real engine, with the home, the configuration
// folder and the temporary folder all moved into a directory of the test's own. The machine's real
// settings are thus neither read nor changed, and each test starts with no identity. The tests
// look both at the engine's answers and at the .gitconfig written in that home.
class IdentityRequests : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(home);
        // A repository planted in the temporary folder must not answer for
        // the global identity.
        lumvane::testing::init_repo(dir / "tmp");
        lumvane::testing::git_ok(dir / "tmp", {"config", "user.name", "Plantado"});
    }
    EngineProcess start() {
        // GIT_CONFIG_NOSYSTEM makes git skip the machine-wide file, which could otherwise supply a
        // name. The xdg folder is never created here, so the settings go to .gitconfig in the
        // home.
        return EngineProcess(LUMVANE_AGENT_BINARY, {"--data-dir", (dir / "data").string()},
                             {{"HOME", home.string()},
                              {"XDG_CONFIG_HOME", (dir / "xdg").string()},
                              {"GIT_CONFIG_NOSYSTEM", "1"},
                              {"TMPDIR", (dir / "tmp").string()}});
    }
    // Must stay declared before home, whose initializer uses it.
    TempDir dir;
    fs::path home = dir / "home";
};

}  // namespace

TEST_F(IdentityRequests, UnsetThenSetThenRead) {
    auto e = start();
    // Unset values come as nulls, not as empty strings or an error; "Plantado" here would mean
    // that the planted repository had answered.
    EXPECT_EQ(e.call("git.identity.get")["result"], json({{"email", nullptr}, {"name", nullptr}}));
    // Spaces and tabs at the ends are trimmed, while the double space inside the name is kept.
    json set = e.call("git.identity.set",
                      {{"name", "  Ana  María García "}, {"email", "\tana@example.com "}});
    EXPECT_EQ(set["result"], json({{"ok", true}})) << set.dump();
    EXPECT_EQ(e.call("git.identity.get")["result"],
              json({{"email", "ana@example.com"}, {"name", "Ana  María García"}}));
    EXPECT_NE(lumvane::testing::read_file(home / ".gitconfig").find("Ana  María García"),
              std::string::npos);
}

TEST_F(IdentityRequests, RefusalsLeaveTheSettingsAlone) {
    auto e = start();
    ASSERT_TRUE(e.call("git.identity.set", {{"name", "Ana"}, {"email", "ana@example.com"}})
                    .contains("result"));
    const std::string before = lumvane::testing::read_file(home / ".gitconfig");
    const json invalid = {{"code", -32602},
                          {"data", {{"detail", nullptr}, {"kind", "INVALID_PARAMS"}}},
                          {"message", "Indica un nombre y un correo válidos."}};
    // An address without an @, one with a space inside, and a name that is empty once trimmed all
    // get the same refusal.
    for (json params : {json{{"name", "Otra"}, {"email", "otra.example.com"}},
                        json{{"name", "Otra"}, {"email", "otra @example.com"}},
                        json{{"name", " "}, {"email", "otra@example.com"}}}) {
        EXPECT_EQ(e.call("git.identity.set", params)["error"], invalid) << params;
    }
    EXPECT_EQ(e.call("git.identity.set", {{"email", "a@b"}})["error"]["message"],
              "Falta el parámetro «name».");
    // A value of the wrong type is reported like an absent one.
    EXPECT_EQ(e.call("git.identity.set", {{"name", "A"}, {"email", 7}})["error"]["message"],
              "Falta el parámetro «email».");
    // Compares the whole file, so even a name written before its email was refused would show.
    EXPECT_EQ(lumvane::testing::read_file(home / ".gitconfig"), before);
}
