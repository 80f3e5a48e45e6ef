// The output task fed directly with the program's lines: what it passes on
// and what it keeps of standard error, without a process.
#include <gtest/gtest.h>

#include "runner/output.h"

namespace ev = lumvane::assistant::cli::event;
using lumvane::assistant::cli::runner::ClaudeRunner;
using lumvane::assistant::cli::runner::Item;
using lumvane::assistant::cli::runner::Output;
using lumvane::assistant::cli::runner::RunnerError;
using lumvane::assistant::cli::runner::RunRequest;
namespace rt = lumvane::base::rt;

namespace {

// Wires an Output to a channel whose receiving end stays with the test. A test feeds bytes through
// output, calls end(), then reads the channel without waiting, so whatever is passed on must
// already be there when end() returns.
struct Task {
    explicit Task(RunRequest r = {}) {
        auto [tx, rx] = rt::channel<Item>();
        receiver = std::move(rx);
        output = std::make_unique<Output>(runner, r, std::move(tx), finished);
    }
    // Everything passed on so far, as "Type detail".
    std::vector<std::string> past() {
        // Draining consumes the items: a second call returns just what has arrived since the
        // first.
        std::vector<std::string> out;
        while (auto item = receiver.try_recv()) {
            // Errors are sorted out first, because the std::get below throws if the item is not a
            // StreamEvent. "Exited ?" stands for a runner error other than Exited.
            if (auto* e = std::get_if<RunnerError>(&*item)) {
                auto* x = std::get_if<RunnerError::Exited>(&e->which);
                out.push_back("Exited " + (x ? std::to_string(x->code) : std::string("?")));
                continue;
            }
            const auto& e = std::get<ev::StreamEvent>(*item);
            std::string t(ev::name(e));
            // Two kinds of event carry a detail, as in "TurnDuration 7" and "Finished respuesta";
            // the rest are listed by name alone.
            if (auto* d = std::get_if<ev::TurnDuration>(&e)) t += " " + std::to_string(d->ms);
            if (auto* f = std::get_if<ev::Finished>(&e)) t += " " + f->result_text;
            out.push_back(t);
        }
        return out;
    }
    // Reports the end of a process that never ran; only the exit code is set, the rest of the
    // outcome keeps its defaults.
    void end(int code) {
        lumvane::base::RunOutcome o;
        o.status.code = code;
        output->end(o);
    }

    // No test here runs this program; Output just needs a runner to be built. The member order
    // matters: output comes last, so it is destroyed first, while the members above it still
    // exist.
    ClaudeRunner runner{"/bin/false", {}, {}};
    std::shared_ptr<std::atomic<bool>> finished = std::make_shared<std::atomic<bool>>(false);
    rt::Receiver<Item> receiver;
    std::unique_ptr<Output> output;
};

// Belongs to a tool call from before this run. It still comes out as SubagentFinished in all rows,
// even where the unrequested turn is hidden.
const std::string kForeign =
    R"({"type":"system","subtype":"task_notification","tool_use_id":"toolu_viejo","status":"completed"})"
    "\n";
const std::string kStart =
    R"({"type":"system","subtype":"init","session_id":"s","model":"m","permissionMode":"default"})"
    "\n";
// The text is pasted in without escaping, so it must not hold quotes or backslashes. One such line
// produces two events, TurnDuration and then Finished.
std::string result(const std::string& text, int ms) {
    return R"({"type":"result","subtype":"success","is_error":false,"result":")" + text +
           R"(","duration_ms":)" + std::to_string(ms) + "}\n";
}
// The program's replay of the prompt. In a resumed run with a prompt, it marks where the requested
// turn begins: the result before it is hidden, the one after it is shown.
const std::string kEcho =
    R"({"type":"user","message":{"role":"user","content":"hola"},"isReplay":true})"
    "\n";

}  // namespace

// All rows receive the same text; only resume and prompt differ. Hiding needs both: in the first
// row the 5 ms result vanishes, in the other two it stays.
TEST(Output, AResumedRunHidesTheTurnThatWasNotAskedFor) {
    struct Case {
        std::optional<std::string> resume;
        std::string prompt;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"sesion-vieja",
         "hola",
         {"SubagentFinished", "Initialized", "UserMessageReceived", "TurnDuration 7",
          "Finished respuesta"}},
        // Without a prompt, or without resuming, every turn is the engine's.
        {"sesion-vieja",
         "",
         {"SubagentFinished", "Initialized", "TurnDuration 5", "Finished turno ajeno",
          "UserMessageReceived", "TurnDuration 7", "Finished respuesta"}},
        {std::nullopt,
         "hola",
         {"SubagentFinished", "Initialized", "TurnDuration 5", "Finished turno ajeno",
          "UserMessageReceived", "TurnDuration 7", "Finished respuesta"}},
    };
    for (const auto& case_ : cases) {
        RunRequest r;
        r.resume = case_.resume;
        r.prompt = case_.prompt;
        Task t(r);
        // Lines may arrive cut anywhere.
        std::string todo =
            kForeign + kStart + result("turno ajeno", 5) + "\n" + kEcho + result("respuesta", 7);
        // Seven bytes at a time cuts the lines in mid-word, and substr shortens the last piece by
        // itself. The text also holds an empty line after the first result, which must produce no
        // event.
        for (size_t i = 0; i < todo.size(); i += 7)
            t.output->output(std::string_view(todo).substr(i, 7));
        t.end(0);
        EXPECT_EQ(t.past(), case_.expected) << case_.prompt;
        // The flag is set on a normal end too, and exit code 0 adds no error item to the list.
        EXPECT_TRUE(t.finished->load());
    }
}

TEST(Output, TheErrorTextKeepsTheLast64KiBOfStandardErrorAndALastLineCounts) {
    Task t;
    // The three writes make 9 + 100000 + 6 = 100015 bytes. Keeping the last 65536 drops
    // "principio" and leaves 65530 times x followed by "final" and its line feed.
    t.output->errors("principio");
    t.output->errors(std::string(100'000, 'x'));
    t.output->errors("final\n");
    // A last line without a line feed still counts.
    t.output->output(kStart.substr(0, kStart.size() - 1));
    // Ending must first handle the line still pending, then report the exit, hence Initialized
    // before "Exited 1".
    t.end(1);
    ASSERT_EQ(t.past(), (std::vector<std::string>{"Initialized", "Exited 1"}));

    // A second task, because past() reduces the error to its code and uses up the item, while the
    // checks below need its text.
    Task u;
    u.output->errors("principio");
    u.output->errors(std::string(100'000, 'x'));
    u.output->errors("final\n");
    u.end(1);
    auto item = u.receiver.try_recv();
    ASSERT_TRUE(item);
    const auto& x = std::get<RunnerError::Exited>(std::get<RunnerError>(*item).which);
    EXPECT_EQ(x.stderr_text.size(), 64u * 1024 - 1);  // the final line feed is trimmed
    // The x right before "final" shows that the writes were joined without a gap and cut at the
    // front.
    EXPECT_TRUE(x.stderr_text.ends_with("xfinal"));
    EXPECT_EQ(x.stderr_text.find("principio"), std::string::npos);
}
