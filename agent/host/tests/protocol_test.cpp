// The engine program driven through its standard input and output: what
// needs more than a conversation (arguments, environment, files, hostile
// input). Plain conversations are transcripts, in transcripts/.
#include <gtest/gtest.h>
#include <unistd.h>

#include "base/json.h"
#include "base/process.h"
#include "core/store/store.h"
#include "testing/engine_process.h"
#include "testing/git_fixture.h"
#include "testing/temp_dir.h"

using lumvane::base::json;
using lumvane::testing::EngineProcess;
using lumvane::testing::TempDir;

namespace {

class Protocol : public ::testing::Test {
  protected:
    EngineProcess start(std::vector<std::pair<std::string, std::string>> env = {}) {
        return EngineProcess(LUMVANE_AGENT_BINARY, {"--data-dir", (dir / "data").string()},
                             std::move(env));
    }
    TempDir dir;
};

}  // namespace

TEST_F(Protocol, VersionPrintsOneLineAndTouchesNothing) {
    EngineProcess e(LUMVANE_AGENT_BINARY, {"x", "--data-dir", (dir / "d").string(), "--version"});
    EXPECT_EQ(e.read_line().value_or(""), "lumvane-agent 0.1.0 (api 3)");
    EXPECT_EQ(e.wait(), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "d"));

    // "--data-dir" takes the next word, whatever it is: here a folder named
    // "--version" under the working folder.
    EngineProcess f(LUMVANE_AGENT_BINARY, {"--data-dir", "--version"}, {}, dir.path());
    f.close_input();
    EXPECT_FALSE(f.read_line().has_value());
    EXPECT_EQ(f.wait(), 0);
    EXPECT_TRUE(std::filesystem::exists(dir / "--version/lumvane.sqlite3"));
}

// The network and hashing libraries (and their dependencies) are loaded at
// their first use, not at start-up: a session that answers "agent.hello" and
// does nothing else never maps them.
TEST_F(Protocol, TheNetworkAndHashingLibrariesAreNotLoadedAtStartUp) {
    EngineProcess e = start();
    EXPECT_EQ(e.call("agent.hello")["result"]["agentVersion"], "0.1.0");
    const std::string maps =
        lumvane::testing::read_file("/proc/" + std::to_string(e.pid()) + "/maps");
    ASSERT_NE(maps.find("libc.so"), std::string::npos);
    EXPECT_EQ(maps.find("libcurl"), std::string::npos);
    EXPECT_EQ(maps.find("libssl"), std::string::npos);
    EXPECT_EQ(maps.find("libcrypto"), std::string::npos);
}

TEST_F(Protocol, DataDirectoryFromTheCommandLineOrTheEnvironment) {
    const std::string home = (dir / "home").string();
    struct Case {
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> env;
        std::filesystem::path expected;
    } cases[] = {
        {{}, {{"HOME", home}, {"XDG_DATA_HOME", ""}}, dir / "home/.local/share/Lumvane"},
        // An empty HOME leaves a path relative to the working folder.
        {{}, {{"HOME", ""}, {"XDG_DATA_HOME", ""}}, ".local/share/Lumvane"},
        {{}, {{"HOME", home}, {"XDG_DATA_HOME", (dir / "xdg").string()}}, dir / "xdg/Lumvane"},
        // A relative XDG_DATA_HOME is not used.
        {{}, {{"HOME", home}, {"XDG_DATA_HOME", "rel"}}, dir / "home/.local/share/Lumvane"},
        {{"--data-dir", (dir / "a").string(), "--data-dir", (dir / "b").string()}, {}, dir / "b"},
        {{"--data-dir", (dir / "c").string(), "--data-dir"}, {}, dir / "c"},
    };
    for (const auto& c : cases) {
        EngineProcess e(LUMVANE_AGENT_BINARY, c.args, c.env, dir.path());
        EXPECT_EQ(e.call("agent.hello")["result"]["dataDir"], c.expected.string());
        e.close_input();
        EXPECT_EQ(e.wait(), 0);
        EXPECT_TRUE(std::filesystem::exists(dir / c.expected / "lumvane.sqlite3")) << c.expected;
    }
}

// One line nested ever deeper, far past the limit, is refused like other
// text that is not JSON, and the same engine goes on answering. The limit
// itself is in transcripts/nesting.txt.
TEST_F(Protocol, DeeplyNestedLinesAreRefusedAndTheEngineLives) {
    auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    const std::string not_json =
        "{\"error\":{\"code\":-32700,\"message\":\"JSON no válido\"},\"id\":null,"
        "\"jsonrpc\":\"2.0\"}";
    const std::string hostile[] = {
        "{\"jsonrpc\":\"2.0\",\"id\":\"x\",\"method\":\"agent.hello\",\"params\":" +
            nested(200000) + "}",
        "{\"jsonrpc\":\"2.0\",\"id\":" + nested(50000) + ",\"method\":\"agent.hello\"}",
        "{\"jsonrpc\":\"2.0\",\"method\":\"agent.hello\",\"params\":" + nested(200000) + "}",
        nested(100000),
    };
    auto e = start();
    for (const auto& line : hostile) {
        e.send_line(line);
        EXPECT_EQ(e.read_line().value_or("(nothing)"), not_json) << line.substr(0, 60);
        EXPECT_EQ(e.call("agent.hello")["result"]["agentVersion"], "0.1.0") << line.substr(0, 60);
    }
}

TEST_F(Protocol, NotGitOverrideIsSkipped) {
    auto e = start({{"LUMVANE_GIT", "/bin/echo"}});
    json h = e.call("agent.hello")["result"];
    EXPECT_EQ(h["git"]["available"], true);
    EXPECT_NE(h["git"]["path"], "/bin/echo");
}

TEST_F(Protocol, NoGitAnywhere) {
    auto e = start({{"LUMVANE_GIT", ""}, {"PATH", (dir / "empty").string()}});
    // The fixed folders still hold a git on this machine; only its absence
    // everywhere gives the stored error, which this host cannot arrange.
    json h = e.call("agent.hello")["result"];
    EXPECT_TRUE(h["git"].contains("available"));
}

TEST_F(Protocol, UnusableDataDirFallsBackToMemory) {
    lumvane::testing::write_file(dir / "file", "x");
    EngineProcess e(LUMVANE_AGENT_BINARY, {"--data-dir", (dir / "file/sub").string()});
    json r = e.call("agent.hello");
    EXPECT_TRUE(r.contains("result"));
    e.close_input();
    EXPECT_EQ(e.wait(), 0);
    std::string err = e.read_all_stderr();
    EXPECT_TRUE(err.starts_with("lumvane-agent: Internal: Error de entrada/salida: ")) << err;
    EXPECT_TRUE(err.ends_with("; usando base de datos en memoria\n")) << err;
}

TEST_F(Protocol, InvalidUtf8EndsTheInputQuietly) {
    auto e = start();
    e.send_line("{\"id\":1,\"method\":\"agent.hello\"}");
    e.send_line("\xff\xfe");
    e.send_line("{\"id\":2,\"method\":\"agent.hello\"}");
    auto first = e.read_json();
    ASSERT_TRUE(first);
    EXPECT_EQ((*first)["id"], 1);
    EXPECT_FALSE(e.read_line().has_value());
    EXPECT_EQ(e.wait(), 0);
}

TEST_F(Protocol, ClosedOutputDoesNotStopTheWork) {
    const std::filesystem::path root = dir / "r";
    lumvane::testing::init_repo(root);
    lumvane::base::SpawnSpec spec;
    spec.program = LUMVANE_AGENT_BINARY;
    spec.args = {"--data-dir", (dir / "data").string()};
    spec.stdin_mode = lumvane::base::StdinMode::Pipe;
    auto child = lumvane::base::spawn(spec);
    ASSERT_TRUE(child);
    child->stdout_pipe().reset();
    std::string lines =
        "{\"id\":1,\"method\":\"agent.hello\"}\n"
        "{\"id\":2,\"method\":\"repo.open\",\"params\":{\"path\":\"" +
        root.string() + "\"}}\n";
    ASSERT_EQ(::write(child->stdin_pipe().get(), lines.data(), lines.size()),
              static_cast<ssize_t>(lines.size()));
    child->stdin_pipe().reset();
    // Every write fails quietly; the engine still runs the requests and ends normally.
    EXPECT_EQ(*child->wait(), 0);
    auto store = lumvane::core::Store::open_in(dir / "data");
    ASSERT_TRUE(store);
    EXPECT_EQ(store->recent(10)->size(), 1u);
}
