// libcurl and libcrypto are opened on first use. When one cannot be loaded
// (a file that is no library, or one without its functions), every request
// that needs it says so, never a wrong message or a false success.
#include <gtest/gtest.h>

#include <functional>

#include "base/json.h"
#include "testing/engine_process.h"
#include "testing/git_fixture.h"
#include "testing/temp_dir.h"

using lumvane::base::json;
using lumvane::testing::EngineProcess;
using lumvane::testing::TempDir;
namespace fs = std::filesystem;

namespace {

// Checks that the error names the library and that some reason follows the prefix. A failed ASSERT
// here leaves only this helper, so the calling test goes on to its next request.
void expect_missing(const json& response, const std::string& library) {
    ASSERT_TRUE(response.contains("error")) << response.dump();
    EXPECT_EQ(response["error"]["data"]["kind"], "INTERNAL") << response.dump();
    const std::string message = response["error"]["message"];
    const std::string prefix = "No se pudo cargar la biblioteca de " + library + ": ";
    EXPECT_TRUE(message.starts_with(prefix)) << message;
    EXPECT_GT(message.size(), prefix.size()) << message;
}

}  // namespace

TEST(MissingLibraries, EveryRequestThatNeedsOneSaysWhichIsMissing) {
    struct Case {
        std::string name;
        std::function<void(const fs::path& file)> make;
    };
    // The two cases fail at different steps: a text file cannot be loaded at all, while the
    // symbolless library loads but lacks the functions looked up in it.
    const Case cases[] = {
        {"no library", [](const fs::path& file) { lumvane::testing::write_file(file, "nada\n"); }},
        {"no functions",
         [](const fs::path& file) { fs::copy_file(LUMVANE_SYMBOLLESS_LIBRARY, file); }},
    };
    // Each case gets a new folder and a new engine process, since a library is opened on first use
    // and the outcome of one case must not carry over.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path libraries = dir / "bibliotecas";
        fs::create_directories(libraries);
        // The files bear the names the loader searches for, and LD_LIBRARY_PATH puts their folder
        // ahead of the system's, so the engine meets these and not the installed libraries.
        c.make(libraries / "libcurl.so.4");
        c.make(libraries / "libcrypto.so.3");
        const fs::path repo = dir / "repo";
        lumvane::testing::init_repo(repo);
        lumvane::testing::write_file(repo / ".claude/settings.json", "{}\n");
        const fs::path data = dir / "data";
        EngineProcess e(LUMVANE_AGENT_BINARY, {"--data-dir", data.string()},
                        {{"LD_LIBRARY_PATH", libraries.string()}});
        const json opened = e.call("repo.open", {{"path", repo.string()}});
        // Opening a repository must work with both libraries broken; its id is needed for the
        // trust request below.
        ASSERT_TRUE(opened.contains("result")) << opened.dump();

        const json account = {
            {"kind", "github"}, {"host", "github.com"}, {"username", "ana"}, {"token", "ghp_x"}};
        expect_missing(e.call("accounts.configure", {{"accounts", json::array({account})}}),
                       "red (libcurl)");
        // Forgetting the account needs no library.
        EXPECT_EQ(e.call("accounts.configure", {{"accounts", json::array()}})["result"],
                  json({{"ok", true}}));
        expect_missing(e.call("ai.configure", {{"provider", "custom"},
                                               {"apiKey", "sk"},
                                               {"model", "m"},
                                               {"baseUrl", "http://127.0.0.1:9/v1"}}),
                       "red (libcurl)");
        // The refused configuration must not have been kept, or the engine would report a provider
        // it cannot reach.
        EXPECT_EQ(e.call("ai.status")["result"]["configured"], false);
        expect_missing(e.call("accounts.verify", {{"token", "ghp_x"}}), "red (libcurl)");
        // The account list was emptied above, so an account here could only come from the failed
        // verification.
        EXPECT_EQ(e.call("accounts.status")["result"], json({{"github", nullptr}}));
        expect_missing(e.call("claude.trust", {{"repositoryId", opened["result"]["id"]}}),
                       "cifrado (libcrypto)");
        // No trust was kept that could never hold.
        EXPECT_FALSE(fs::exists(data / "claude-confianza.json"));
        // End of input is the engine's signal to stop, and the failed loads must not change its
        // exit code.
        e.close_input();
        EXPECT_EQ(e.wait(), 0);
    }
}
