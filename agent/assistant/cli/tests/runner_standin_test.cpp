// What the real program cannot be made to do, through the scripted stand-in;
// and the launch failures.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include "base/unique_fd.h"
#include "runner_support.h"

using namespace runner_support;
using lumvane::assistant::cli::runner::RunnerError;

class RunnerStandin : public RunnerFixture {};

// Walks through the ways a run can end before or right after the launch. The engine must see at
// most one item, then the end of the stream, and exactly one exit notice in each row.
TEST_F(RunnerStandin, LaunchFailuresArriveAsOneErrorItem) {
    fs::create_directories(dir.path() / "carpeta");
    // The file exists, but the test gives it no execute permission; the row expects the same
    // NotFound as for a path that does not exist.
    lumvane::testing::write_file(dir.path() / "sin-permiso", "#!/bin/sh\n");
    // An empty expected value marks the row that is stopped before launching, where the stream
    // must end without any item.
    struct Case {
        const char* name;
        ClaudeRunner runner;
        std::string folder;
        std::optional<RunnerError> expected;
    };
    std::vector<Case> cases;
    cases.push_back({"una carpeta", ClaudeRunner(dir.path() / "carpeta", {}, {}), project.string(),
                     RunnerError{RunnerError::NotFound{}}});
    cases.push_back({"sin bit de ejecución", ClaudeRunner(dir.path() / "sin-permiso", {}, {}),
                     project.string(), RunnerError{RunnerError::NotFound{}}});
    cases.push_back({"no existe", ClaudeRunner(dir.path() / "nada", {}, {}), project.string(),
                     RunnerError{RunnerError::NotFound{}}});
    // The program itself could start here; the missing project folder alone causes the error, and
    // the text names that folder.
    cases.push_back({"carpeta que falta", standin("stream-exit-2"), "/nope",
                     RunnerError{RunnerError::Launch{"La carpeta del proyecto no existe: /nope"}}});
    // The one row in which the program really starts: it leaves "boom" on standard error and exits
    // with 2.
    cases.push_back({"sale con 2", standin("stream-exit-2"), project.string(),
                     RunnerError{RunnerError::Exited{"boom", 2}}});
    cases.push_back(
        {"parada antes de lanzar", standin("stream-exit-2"), project.string(), std::nullopt});
    for (auto& case_ : cases) {
        // Atomic because the exit callback may run on another thread than the one that reads the
        // count.
        std::atomic<int> outputs{0};
        case_.runner.on_exit([&] { ++outputs; });
        // Sent before there is a process, yet accepted: the runner holds the message until a run
        // can take it.
        ASSERT_TRUE(case_.runner.send_message("retenido"));
        // The stop comes before run() is called and must still apply to the run started
        // afterwards.
        if (!case_.expected) case_.runner.stop();
        auto r = request_("hola");
        r.folder = case_.folder;
        auto stream = launch(case_.runner, r);
        auto items = todo(stream);
        if (case_.expected) {
            ASSERT_EQ(items.size(), 1u) << case_.name;
            EXPECT_EQ(std::get<RunnerError>(items[0]), *case_.expected) << case_.name;
        } else {
            EXPECT_TRUE(items.empty()) << case_.name;
        }
        // Polled, so the check does not depend on the callback coming before the end of the
        // stream.
        EXPECT_TRUE(eventually([&] { return outputs == 1; })) << case_.name;
        if (std::string(case_.name) != "sale con 2") {
            // Given up before a start: the held message comes back to the engine.
            EXPECT_EQ(case_.runner.take_discarded(), std::vector<std::string>{"retenido"})
                << case_.name;
            // Once the launch is given up, a new message would have nowhere to go, so the runner
            // must refuse it.
            EXPECT_FALSE(case_.runner.accepts_messages());
        }
    }
}

// The scenario leaves two processes behind the run. Both must die, which killing just the direct
// child would not achieve.
TEST_F(RunnerStandin, AProgramThatIgnoresSignalsIsKilledWithItsWholeGroup) {
    auto runner = standin("stream-ignore-signals");
    auto stream = launch(runner, request_("hola"));
    auto first = next_one(stream);
    ASSERT_TRUE(first);
    EXPECT_EQ(kind(*first), "Initialized");
    // Read after the first event, because the test counts on both pids being in the file by then.
    auto pids = standin_pids();
    ASSERT_EQ(pids.size(), 2u);
    runner.stop();
    EXPECT_TRUE(todo(stream).empty());  // a requested stop reports no error
    for (int pid : pids) EXPECT_TRUE(eventually([&] { return !process_alive(pid); })) << pid;
}

TEST_F(RunnerStandin, AGrandchildHoldingTheOutputDoesNotKeepTheRunAlive) {
    auto runner = standin("stream-grandchild");
    auto stream = launch(runner, request_("hola"));
    auto items = todo(stream);
    std::vector<std::string> t;
    for (const auto& i : items) t.push_back(kind(i));
    EXPECT_EQ(t, (std::vector<std::string>{"Initialized", "Finished"}));
    EXPECT_FALSE(runner.is_running());
    auto pids = standin_pids();
    // This process outlives the run on purpose, so the test has to kill it itself at the end.
    ASSERT_EQ(pids.size(), 1u);
    EXPECT_TRUE(process_alive(pids[0]));  // the sleeper still holds the pipe
    ::kill(pids[0], SIGKILL);
}

// Linux refuses to execute a file that is open for writing (ETXTBSY). The runner must treat this
// as passing and try again.
TEST_F(RunnerStandin, AProgramFileStillBeingWrittenStartsAfterTheRetries) {
    auto program = dir.path() / "programa";
    lumvane::testing::write_file(program, "#!/bin/sh\nexit 0\n");
    fs::permissions(program, fs::perms(0755));
    // While this descriptor is open, the launch fails. O_CLOEXEC keeps it from being passed on to
    // a started program.
    lumvane::base::UniqueFd writer(::open(program.c_str(), O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(writer.valid());
    std::vector<std::chrono::milliseconds> waits;
    auto d = short_ones();
    // Replaces the real sleep, so no time passes. The launch fails, waits 10 ms, fails, waits 20
    // ms, during which the file is released, and the third attempt succeeds.
    d.sleep = [&](std::chrono::milliseconds e) {
        waits.push_back(e);
        if (waits.size() == 2) writer.reset();
    };
    ClaudeRunner runner(program, {}, {{"PATH", "/usr/bin:/bin"}}, d);
    auto stream = launch(runner, request_(""));
    EXPECT_TRUE(todo(stream).empty());
    EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{10ms, 20ms}));
}

// Four lines are expected from seven calls and the prompt: closing lets what was queued before it
// go out and drops what comes after.
TEST_F(RunnerStandin, TheWriterKeepsWholeLinesInOrderAndClosingEndsTheInput) {
    // A program that keeps what it reads: the input as the writer left it.
    auto copy_ = dir.path() / "entrada.jsonl";
    // With sh -c, the word after the script becomes $0, here the target path. Arguments that
    // follow it turn into $1 and up, which the script ignores.
    ClaudeRunner runner("/bin/sh", {"-c", "cat > \"$0\"", copy_.string()},
                        {{"PATH", "/usr/bin:/bin"}}, short_ones());
    std::atomic<int> outputs{0};
    runner.on_exit([&] { ++outputs; });
    const std::string large(300'000, 'g');  // several times a pipe's buffer
    auto stream = launch(runner, request_("primero"));
    EXPECT_TRUE(runner.send_message(large));
    EXPECT_TRUE(runner.send_message("último"));
    runner.set_model(std::nullopt);
    // The large message may still be on its way at this point, so closing must wait for the queue
    // to empty. The second call checks that closing twice does no harm.
    runner.close_input();
    runner.close_input();
    EXPECT_FALSE(runner.send_message("tarde"));
    runner.interrupt();  // after the close: dropped
    EXPECT_TRUE(todo(stream).empty());
    // Not polled, unlike in the launch test: here the callback must have run by the time the
    // stream ends.
    EXPECT_EQ(outputs, 1);
    auto lines = lumvane::testing::read_json_lines(copy_);
    // Prompt, two messages and the model change. Neither "tarde" nor the interrupt may appear, and
    // the order is that of the calls.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0]["message"]["content"], "primero");
    EXPECT_EQ(lines[1]["message"]["content"], large);
    EXPECT_EQ(lines[2]["message"]["content"], "último");
    EXPECT_EQ(lines[3]["request"], lumvane::assistant::cli::Json({{"subtype", "set_model"}}));
}
