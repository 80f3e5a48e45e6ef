// The engine's gate with the real claude program against the scripted fake
// of its service: the program hands every tool call to it first, its "ask"
// reaches the engine as a permission request even for a command the program
// runs unasked, and its failure refuses the call. A program that does not
// promise that refusal gets no message at all.
#include <fstream>
#include <stdexcept>

#include "runner/output.h"
#include "runner_support.h"

using namespace runner_support;
namespace ev = lumvane::assistant::cli::event;
using lumvane::assistant::cli::Json;
using lumvane::assistant::cli::runner::RunnerError;

namespace {

// What became of the one command of a `bash-pwd` turn.
struct Turn {
    std::vector<Json> looked_at;  // the hook inputs the gate saw
    bool asked = false;           // a permission request came
    std::optional<bool> failed;   // the command's result was an error
    bool error = false;           // the run reported an error
};

}  // namespace

class RunnerGate : public RunnerFixture {
  protected:
    // A `bash-pwd` turn whose gate answers `judge`; every permission
    // request is refused.
    Turn play(const std::function<bool(const Json&)>& judge) {
        Turn t;
        auto runner = claude();
        RunRequest r = request_("[escenario:bash-pwd] dónde");
        r.gate = [&t, judge](const Json& hook_input) {
            t.looked_at.push_back(hook_input);
            return judge(hook_input);
        };
        auto stream = launch(runner, std::move(r));
        todo(stream, [&](const Item& item) {
            if (auto* p = as_<ev::PermissionRequest>(item)) {
                t.asked = true;
                runner.respond(p->request_id, false, p->input_json);
            }
            if (auto* x = as_<ev::ToolResult>(item)) t.failed = x->is_error;
            if (std::holds_alternative<RunnerError>(item)) t.error = true;
        });
        return t;
    }
};

// `pwd` runs unasked in the program's own handling; the gate sees it first,
// with its tool, input and folder, and its "ask" brings the engine's
// permission request.
TEST_F(RunnerGate, TheGatesAskReachesTheEngineForACommandRunUnasked) {
    REQUIRE_CLAUDE();
    const Turn left = play([](const Json&) { return false; });
    EXPECT_FALSE(left.error);
    EXPECT_FALSE(left.asked);
    EXPECT_EQ(left.failed, false);
    ASSERT_EQ(left.looked_at.size(), 1u);
    EXPECT_EQ(left.looked_at[0]["tool_name"], "Bash");
    EXPECT_EQ(left.looked_at[0]["tool_input"]["command"], "pwd");
    EXPECT_EQ(fs::canonical(left.looked_at[0]["cwd"].get<std::string>()), fs::canonical(project));

    const Turn asked = play([](const Json&) { return true; });
    EXPECT_FALSE(asked.error);
    EXPECT_TRUE(asked.asked);
    EXPECT_EQ(asked.failed, true);
}

// A gate that cannot judge (here: it throws) refuses the call: no request,
// and the command does not run.
TEST_F(RunnerGate, AFailingGateRefusesTheCall) {
    REQUIRE_CLAUDE();
    const Turn t = play([](const Json&) -> bool { throw std::runtime_error("roto"); });
    EXPECT_FALSE(t.error);
    EXPECT_FALSE(t.asked);
    EXPECT_EQ(t.looked_at.size(), 1u);
    EXPECT_EQ(t.failed, true);
}

// A program that takes the registration without promising to refuse a
// call whose hook fails gets no message: the run ends with an error that
// says why.
TEST_F(RunnerGate, AProgramWithoutAFailingClosedGateGetsNoMessage) {
    const fs::path lines = dir.path() / "leidas.jsonl";
    ClaudeRunner runner(
        "/usr/bin/python3",
        {"-B", (lumvane::testing::fakes_dir() / "claude_standin.py").string(),
         "stream-without-hooks"},
        {{"PATH", "/usr/bin:/bin"}, {"HOME", home.string()}, {"STANDIN_LOG", lines.string()}},
        short_ones());
    RunRequest r = request_("hola");
    r.gate = [](const Json&) { return false; };
    EXPECT_TRUE(runner.send_message("otro"));
    auto stream = launch(runner, std::move(r));
    std::optional<std::string> why;
    todo(stream, [&](const Item& item) {
        if (auto* e = std::get_if<RunnerError>(&item))
            if (auto* l = std::get_if<RunnerError::Launch>(&e->which)) why = l->text;
    });
    EXPECT_EQ(why, std::string(lumvane::assistant::cli::runner::kGateRefused));
    ASSERT_TRUE(eventually([&] { return !runner.is_running(); }));
    std::ifstream read(lines);
    std::vector<std::string> written;
    for (std::string line; std::getline(read, line);) written.push_back(line);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(Json::parse(written[0])["request"]["subtype"], "initialize");
}
