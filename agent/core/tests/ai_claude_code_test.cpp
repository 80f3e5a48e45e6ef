/*
 * Runs the Claude Code provider with a Python script in place of the real program, so no account
 * or network is needed. A scenario word on the command line picks how the script behaves, and the
 * script logs the arguments, input, folder and environment it received. The tests compare that log
 * with what the provider should have passed, and the answer with what it should have made of the
 * script's report. Almost all of them also check that the private run folder is gone afterwards,
 * whether the run succeeded, failed, hung or never started.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <future>

#include "core/ai/claude_code.h"
#include "testing/fake_service.h"
#include "testing/temp_dir.h"

using namespace lumvane::core;
using lumvane::base::json;
using lumvane::testing::fakes_dir;
using lumvane::testing::read_file;
using lumvane::testing::TempDir;
using lumvane::testing::write_file;
namespace fs = std::filesystem;

namespace {

class StandIn : public ::testing::Test {
  protected:
    // Python needs the script and scenario ahead of everything else, so extra_args come before the
    // provider's own arguments. Tests change the returned copy before calling complete.
    ai::ClaudeCode provider(const std::string& scenario) {
        ai::ClaudeCode c;
        c.program = "/usr/bin/python3";
        c.extra_args = {(fakes_dir() / "claude_standin.py").string(), scenario};
        c.model = "";
        // This is the child's entire environment, not an addition to the test's own. HOME points
        // into the temporary folder, which keeps the user's real settings out of the run.
        c.env = {{"PATH", "/usr/bin:/bin"},
                 {"HOME", (tmp_ / "casa").string()},
                 {"STANDIN_LOG", (tmp_ / "log.json").string()}};
        c.run_root = tmp_ / "runs";
        return c;
    }
    // Valid only after a run has finished; the script writes the file, and without it the parse
    // has nothing to read.
    json logged() const { return json::parse(read_file(tmp_ / "log.json")); }
    // A run root that was never created counts the same as an empty one, so this also works for
    // runs that fail early.
    bool runs_left() const { return fs::exists(tmp_ / "runs") && !fs::is_empty(tmp_ / "runs"); }

    TempDir tmp_;
};

}  // namespace

TEST_F(StandIn, RunsOnceInPrintModeInAPrivateFolderThatIsRemoved) {
    auto c = provider("answer");
    // The blanks around the name must be gone in the logged arguments.
    c.model = "  sonnet ";
    auto answer = c.complete("Sistema\ncon dos líneas", "Texto del usuario");
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(*answer, "Mensaje de prueba");

    json log = logged();
    // The whole list is compared, so an extra, missing or moved argument fails. The empty strings
    // are real arguments, the values of the options before them, and the system prompt keeps its
    // line break as a single argument.
    EXPECT_EQ(log["args"],
              json({"-p", "--model", "sonnet", "--tools", "", "--setting-sources", "",
                    "--strict-mcp-config", "--no-session-persistence", "--output-format", "json",
                    "--system-prompt", "Sistema\ncon dos líneas"}));
    // The user's text goes through standard input and not the argument list, where its length
    // would be limited and other processes could read it.
    EXPECT_EQ(log["stdin"], "Texto del usuario");
    std::string cwd = log["cwd"];
    // The dash after the process id is part of the prefix, so id 12 does not match a folder made
    // for 123.
    std::string prefix =
        (tmp_ / "runs" / ("lumvane-ai-" + std::to_string(::getpid()) + "-")).string();
    EXPECT_TRUE(cwd.starts_with(prefix)) << cwd;
    EXPECT_EQ(log["env"]["PATH"], "/usr/bin:/bin");
    // The environment as given (the assistant's detection builds it, "USER" included): nothing
    // inherited or added; Python itself may add its locale variable.
    for (const auto& [name, value] : log["env"].items()) {
        EXPECT_TRUE(name == "PATH" || name == "HOME" || name == "STANDIN_LOG" || name == "LC_CTYPE")
            << name;
    }
    EXPECT_FALSE(runs_left());
}

TEST_F(StandIn, DefaultModelAndAnExistingUser) {
    auto c = provider("answer");
    c.env["USER"] = "ana";
    ASSERT_TRUE(c.complete("s", "u"));
    // Index 2 is the value after "-p" and "--model". The fixture leaves the model empty, which
    // selects this default.
    EXPECT_EQ(logged()["args"][2], "haiku");
    EXPECT_EQ(logged()["env"]["USER"], "ana");
}

TEST_F(StandIn, FailedRunsAreClassifiedByTheirReport) {
    const std::string signin =
        "Claude Code no tiene la sesión iniciada. Abre una terminal, ejecuta «claude» e inicia "
        "sesión.";
    // "a"×100, "ñ"×250, "FIN": the last 300 characters keep 47 "a".
    std::string long_tail(47, 'a');
    // Each "ñ" is one character but two bytes in UTF-8. The expected tail has 47 + 250 + 3 = 300
    // characters in 550 bytes, so a cut counted in bytes would give a different text.
    for (int i = 0; i < 250; ++i) long_tail += "ñ";
    long_tail += "FIN";
    // A sign-in problem is recognised in two shapes, a rejected key and an empty result, and both
    // lead to the same advice. Output that is not JSON is quoted as the error, and a silent
    // failure gets a fixed phrase.
    struct Case {
        const char* scenario;
        std::string message;
    } cases[] = {
        {"invalid-key", signin},
        {"usage-limit",
         "Has alcanzado el límite de uso de tu plan de Claude. Inténtalo más tarde."},
        {"silent-failure", "Claude Code devolvió un error: sin detalles"},
        {"long-error", "Claude Code devolvió un error: " + long_tail},
        {"empty-result", "Respuesta de IA vacía."},
        {"empty-result-not-logged", signin},
        {"not-json", "Claude Code devolvió un error: salida rota"},
    };
    for (const auto& c : cases) {
        auto answer = provider(c.scenario).complete("s", "u");
        ASSERT_FALSE(answer) << c.scenario;
        EXPECT_EQ(answer.error().code, ErrorCode::AiFailed) << c.scenario;
        EXPECT_EQ(answer.error().message, c.message) << c.scenario;
        EXPECT_FALSE(answer.error().detail);
        // Checked inside the loop because the cases share one run root, so the scenario that left
        // a folder behind is named.
        EXPECT_FALSE(runs_left()) << c.scenario;
    }
}

TEST_F(StandIn, ARunPastTheLimitIsKilledAndItsFolderRemoved) {
    auto c = provider("hang");
    // Short enough to keep the test quick; the script in this scenario does not finish by itself.
    c.time_limit = std::chrono::milliseconds(300);
    auto answer = c.complete("s", "u");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().code, ErrorCode::AiFailed);
    EXPECT_EQ(answer.error().message, "Claude Code no respondió a tiempo.");
    EXPECT_FALSE(runs_left());
}

TEST_F(StandIn, AGrandchildHoldingTheOutputDoesNotHoldTheAnswer) {
    auto c = provider("grandchild");
    // The script leaves the process id of its own child here, so that the test can end a process
    // the provider does not wait for.
    c.env["GRANDCHILD_PID"] = (tmp_ / "nieto.pid").string();
    // If the provider waited for the output to close, which the grandchild keeps open, this limit
    // would pass and the result would be a time-out instead of the answer.
    c.time_limit = std::chrono::seconds(2);
    // The kill comes before the assertion on purpose: a failed ASSERT leaves the test at once and
    // would leave the grandchild running.
    auto answer = c.complete("s", "u");
    ::kill(std::stoi(read_file(tmp_ / "nieto.pid")), SIGKILL);
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(*answer, "Mensaje de prueba");
    EXPECT_FALSE(runs_left());
}

TEST_F(StandIn, RemovalNeverFollowsALinkOutOfTheRunFolder) {
    // Lies outside the run root, and the script is told to link to its folder from inside the run
    // folder. Removal must delete the link and leave the target's contents alone.
    write_file(tmp_ / "fuera" / "guardado.txt", "sigue aquí");
    auto c = provider("link-out");
    c.env["LINK_TARGET"] = (tmp_ / "fuera").string();
    ASSERT_TRUE(c.complete("s", "u"));
    EXPECT_FALSE(runs_left());
    EXPECT_EQ(read_file(tmp_ / "fuera" / "guardado.txt"), "sigue aquí");
}

TEST_F(StandIn, AMissingProgramOrAnUnusableFolder) {
    auto c = provider("answer");
    c.program = tmp_ / "no-existe";
    auto missing = c.complete("s", "u");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ErrorCode::AiFailed);
    // The system's own text for the failed start is passed on, so this is told apart from a
    // program that ran and failed.
    EXPECT_EQ(missing.error().message,
              "No se pudo ejecutar Claude Code: No such file or directory");
    EXPECT_FALSE(runs_left());

    // A regular file cannot have children, so creating the run root beneath it must fail. That
    // happens before any program starts, hence Internal and not AiFailed.
    write_file(tmp_ / "archivo", "x");
    auto d = provider("answer");
    d.run_root = tmp_ / "archivo" / "runs";
    auto no_folder = d.complete("s", "u");
    ASSERT_FALSE(no_folder);
    EXPECT_EQ(no_folder.error().code, ErrorCode::Internal);
    EXPECT_TRUE(no_folder.error().message.starts_with("Error de entrada/salida: "));
}

TEST_F(StandIn, SimultaneousRunsGetTheirOwnFolders) {
    // Each run logs to its own file, or the second would overwrite the first and the two folders
    // could not be compared.
    auto run = [&](const std::string& log) {
        auto c = provider("answer");
        c.env["STANDIN_LOG"] = (tmp_ / log).string();
        return c.complete("s", "u");
    };
    // launch::async forces two threads; the default policy may put the work off until get(), which
    // would run them one after the other.
    auto a = std::async(std::launch::async, run, "a.json");
    auto b = std::async(std::launch::async, run, "b.json");
    ASSERT_TRUE(a.get());
    ASSERT_TRUE(b.get());
    auto counter = [&](const std::string& log) {
        std::string name = fs::path(json::parse(read_file(tmp_ / log))["cwd"].get<std::string>())
                               .filename()
                               .string();
        // lumvane-ai-<pid>-<counter>-<random>
        auto first = name.find('-', std::string("lumvane-ai-").size());
        // For "lumvane-ai-4242-7-x1y2" the search starts at 11, first is 15 and the last dash is
        // at 17, so one character from 16 is taken: "7".
        return name.substr(first + 1, name.rfind('-') - first - 1);
    };
    // Both runs share a process id, so the counter has to differ between them.
    EXPECT_NE(counter("a.json"), counter("b.json"));
    EXPECT_FALSE(runs_left());
}
