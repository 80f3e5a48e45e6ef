// The AI requests through the real engine, against fakes on 127.0.0.1.
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/json.h"
#include "rpc_error.h"
#include "testing/engine_process.h"
#include "testing/fake_service.h"
#include "testing/temp_dir.h"

using lumvane::base::json;
using lumvane::host::testing::expect_error;
using lumvane::testing::EngineProcess;
using lumvane::testing::FakeService;
using lumvane::testing::read_json_lines;
using lumvane::testing::TempDir;
using lumvane::testing::write_file;
namespace fs = std::filesystem;

namespace {

const char* kNotConfigured = "La IA no está configurada. Añade tu clave en Ajustes.";

// Gives each test its own folder and starts the engine with its data, home and temporary files
// inside it. The engine is a local of the test, so it ends before the folder is removed.
class AiRequests : public ::testing::Test {
  protected:
    // HOME points at an empty folder, so no assistant program is found there.
    EngineProcess start(std::vector<std::pair<std::string, std::string>> env = {}) {
        // Added after the variables passed by the test. TMPDIR gets its own folder so that a test
        // can look for run folders left behind.
        env.emplace_back("HOME", (dir / "casa").string());
        env.emplace_back("TMPDIR", (dir / "runs").string());
        return EngineProcess(LUMVANE_AGENT_BINARY, {"--data-dir", (dir / "data").string()},
                             std::move(env));
    }
    // These two places do not depend on HOME, so a program installed there is found in spite of
    // the empty home. Tests that expect none have to skip or relax their checks.
    static bool installed_elsewhere() {
        return fs::exists("/opt/homebrew/bin/claude") || fs::exists("/usr/local/bin/claude");
    }

    TempDir dir;
};

}  // namespace

TEST_F(AiRequests, NothingConfiguredAtStart) {
    auto e = start();
    // The raw line is read here instead of a parsed reply, so the check covers the exact text,
    // including an explicit null for the provider.
    e.request("s", "ai.status");
    auto line = e.read_line().value_or("");
    if (!installed_elsewhere()) {
        EXPECT_NE(line.find(R"("result":{"claudeCodeAvailable":false,"configured":false,)"
                            R"("provider":null})"),
                  std::string::npos)
            << line;
    }
    expect_error(e.call("ai.explain", {{"topic", "rebase"}}), "AI_NOT_CONFIGURED", kNotConfigured);
    // The missing configuration is reported before the missing text.
    expect_error(e.call("ai.explainError", json::object()), "AI_NOT_CONFIGURED", kNotConfigured);
    EXPECT_EQ(e.call("ai.clear")["result"], json({{"ok", true}}));
}

TEST_F(AiRequests, ConfigureValidatesAndKeepsTheEarlierConfiguration) {
    auto e = start();
    // An empty key for a service that needs one counts as not configured, not as a malformed
    // request, and nothing is stored.
    expect_error(e.call("ai.configure", {{"provider", "openai"}, {"apiKey", ""}}),
                 "AI_NOT_CONFIGURED", "Configura la IA en Ajustes para usarla.");
    EXPECT_EQ(e.call("ai.status")["result"]["configured"], false);

    // Covers parameters that are null, that are not an object, and that are an object with a null
    // key and no provider.
    for (const json& bad : {json(nullptr), json("openai"), json{{"apiKey", nullptr}}}) {
        e.request("c", "ai.configure", bad);
        expect_error(e.response("c"), "INVALID_PARAMS", "Configuración de IA no válida.");
    }
    // Without "params" at all.
    e.send_line(R"({"jsonrpc":"2.0","id":"n","method":"ai.configure"})");
    expect_error(e.response("n"), "INVALID_PARAMS", "Configuración de IA no válida.");

    // Plain http is accepted here because the host is this machine.
    json good = {{"provider", "custom"},
                 {"apiKey", "sk"},
                 {"model", "m"},
                 {"baseUrl", "http://localhost:1/v1"}};
    EXPECT_EQ(e.call("ai.configure", good)["result"], json({{"ok", true}}));
    json bad = good;
    // The provider changes along with the URL, so if this refused configuration were stored, the
    // status below would say "openrouter" instead of "custom". A private network address does not
    // count as local.
    bad["provider"] = "openrouter";
    bad["baseUrl"] = "http://192.168.1.10/v1";
    expect_error(e.call("ai.configure", bad), "INVALID_PARAMS",
                 "La URL del servicio de IA debe usar https (o ser local).");
    // A key with a line break would become headers of its own.
    for (const char* key : {"KEY\r\nX-Injected: yes", "KEY\nX", "KEY\x7f"}) {
        // Built again from the valid configuration, so the key is the only thing wrong. The last
        // key ends in the delete character, which shows that control characters other than line
        // breaks are refused too.
        bad = good;
        bad["apiKey"] = key;
        expect_error(e.call("ai.configure", bad), "INVALID_PARAMS",
                     "Configuración de IA no válida.");
    }
    // After four refusals the first configuration is still in force.
    auto status = e.call("ai.status")["result"];
    EXPECT_EQ(status["configured"], true);
    EXPECT_EQ(status["provider"], "custom");

    EXPECT_EQ(e.call("ai.clear")["result"], json({{"ok", true}}));
    EXPECT_EQ(e.call("ai.status")["result"]["provider"], nullptr);
}

TEST_F(AiRequests, AnswersFromAChatCompletionsService) {
    fs::path log = dir / "requests.jsonl";
    FakeService service("chat_service.py", {log.string()});
    auto e = start();
    // The spaces around the key and the slash after the base URL are deliberate: a configuration
    // typed that way must still work.
    json config = {{"provider", "custom"},
                   {"apiKey", " sk-secreta "},
                   {"model", "modelo"},
                   {"baseUrl", service.base_url() + "/v1/"}};
    ASSERT_EQ(e.call("ai.configure", config)["result"], json({{"ok", true}}));

    EXPECT_EQ(e.call("ai.explain", {{"topic", "¿Qué es un merge?"}})["result"],
              json({{"text", "Respuesta del servicio."}}));
    EXPECT_EQ(e.call("ai.explainError", {{"error", "fatal: boom"}})["result"]["text"],
              "Respuesta del servicio.");
    // Refused before anything is sent, which the count of two requests below confirms.
    expect_error(e.call("ai.explainError", {{"context", "x"}}), "INVALID_PARAMS",
                 "Falta el parámetro «error».");

    auto sent = read_json_lines(log);
    // An assertion and not an expectation, since the lines below index into the list.
    ASSERT_EQ(sent.size(), 2u);
    json first = json::parse(sent[0]["body"].get<std::string>());
    EXPECT_EQ(first["model"], "modelo");
    EXPECT_EQ(first["messages"][1], json({{"content", "¿Qué es un merge?"}, {"role", "user"}}));
    json second = json::parse(sent[1]["body"].get<std::string>());
    // No context was given in that request, so its heading stays with nothing after it.
    EXPECT_EQ(second["messages"][1]["content"], "Contexto: \n\nError:\nfatal: boom");

    // The service answers this model name with a 400 whose text quotes the key. A new
    // configuration replaces the earlier one without `ai.clear`.
    config["model"] = "echo-key";
    ASSERT_EQ(e.call("ai.configure", config)["result"], json({{"ok", true}}));
    auto failed = e.call("ai.explain", {{"topic", "x"}});
    expect_error(failed, "AI_FAILED",
                 "El servicio de IA devolvió un error (400): Incorrect API key provided: ***");
    // Searches the whole reply, so the key must not slip out through the error's data either, only
    // the mask may appear.
    EXPECT_EQ(failed.dump().find("sk-secreta"), std::string::npos);
}

TEST_F(AiRequests, AssistantProviderNeedsItsProgram) {
    if (installed_elsewhere()) GTEST_SKIP() << "an assistant program is installed system-wide";
    auto e = start();
    auto missing = e.call("ai.configure", {{"provider", "claude-code"}});
    ASSERT_TRUE(missing.contains("error"));
    EXPECT_EQ(missing["error"]["data"]["kind"], "CLAUDE_NOT_FOUND");
    EXPECT_TRUE(missing["error"]["message"].get<std::string>().starts_with(
        "No se encuentra Claude Code. Instálalo ("));
    // The failed attempt leaves no provider behind.
    EXPECT_EQ(e.call("ai.status")["result"]["configured"], false);

    // Found in the home folder's usual place: the key is not needed.
    write_file(dir / "casa" / ".local" / "bin" / "claude", "#!/bin/sh\n");
    fs::permissions(dir / "casa" / ".local" / "bin" / "claude", fs::perms(0755));
    EXPECT_EQ(e.call("ai.configure", {{"provider", "claude-code"}, {"apiKey", ""}})["result"],
              json({{"ok", true}}));
    auto status = e.call("ai.status")["result"];
    EXPECT_EQ(
        status,
        json({{"claudeCodeAvailable", true}, {"configured", true}, {"provider", "claude-code"}}));
}

TEST_F(AiRequests, ARealAssistantRunAnswersAndLeavesNoFolder) {
    const fs::path program = LUMVANE_CLAUDE_PROGRAM;
    if (!fs::exists(program)) {
        // On the build server a missing program is a failure, so this test cannot drop out of the
        // run unnoticed. Elsewhere it is skipped.
        if (std::getenv("CI")) FAIL() << "scripts/install-deps.sh did not install " << program;
        GTEST_SKIP() << "run scripts/install-deps.sh to install " << program;
    }
    if (installed_elsewhere()) GTEST_SKIP() << "an assistant program is installed system-wide";
    fs::path log = dir / "messages.jsonl";
    FakeService service("claude_service.py", {"Explicación desde Claude.", log.string()});
    fs::create_directories(dir / "casa" / ".local" / "bin");
    // Linked into the same home folder place that the previous test uses, so the engine finds it
    // without being told a path.
    fs::create_symlink(program, dir / "casa" / ".local" / "bin" / "claude");
    // TMPDIR names this folder and nothing above creates it. It must exist for the run and for the
    // listing at the end.
    fs::create_directories(dir / "runs");
    // Only the fake service may be reached: settings of this machine that send
    // the program elsewhere (cloud back ends, proxies) are blanked.
    auto e = start({{"ANTHROPIC_BASE_URL", service.base_url()},
                    {"ANTHROPIC_API_KEY", "clave-de-prueba"},
                    {"ANTHROPIC_AUTH_TOKEN", ""},
                    {"CLAUDE_CODE_USE_BEDROCK", ""},
                    {"CLAUDE_CODE_USE_VERTEX", ""},
                    {"HTTPS_PROXY", ""},
                    {"https_proxy", ""},
                    {"HTTP_PROXY", ""},
                    {"http_proxy", ""},
                    {"ALL_PROXY", ""},
                    {"all_proxy", ""},
                    {"DISABLE_AUTOUPDATER", "1"},
                    {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"}});
    ASSERT_EQ(e.call("ai.configure", {{"provider", "claude-code"}, {"model", "haiku"}})["result"],
              json({{"ok", true}}));
    auto answer = e.call("ai.explain", {{"topic", "¿Qué es un commit?"}});
    // The reply is printed on failure because its error is the best clue to why the real program
    // did not answer.
    ASSERT_TRUE(answer.contains("result")) << answer.dump();
    EXPECT_EQ(answer["result"]["text"], "Explicación desde Claude.");
    // The program keeps files of its own in TMPDIR; only the run folder must be gone.
    for (const auto& entry : fs::directory_iterator(dir / "runs"))
        EXPECT_FALSE(entry.path().filename().string().starts_with("lumvane-ai-")) << entry.path();

    // The program may send several requests, so the flags collect over the whole log and one
    // matching request is enough for each.
    bool asked = false;
    bool in_run_folder = false;
    const std::string run_folder = (dir / "runs" / "lumvane-ai-").string();
    for (const auto& request : read_json_lines(log)) {
        if (request["method"] != "POST") continue;
        std::string body = request["body"].dump();
        // The question and the engine's own instructions must be in the same request. Finding them
        // in separate ones would not show that they were sent together.
        asked = asked || (body.find("¿Qué es un commit?") != std::string::npos &&
                          body.find("recomienda la acción más segura") != std::string::npos);
        // The folder's path turns up in a request only if the program was told about it or worked
        // in it. The name is cut at the prefix because the ending differs from run to run.
        in_run_folder = in_run_folder || body.find(run_folder) != std::string::npos;
    }
    EXPECT_TRUE(asked);
    EXPECT_TRUE(in_run_folder);
}
