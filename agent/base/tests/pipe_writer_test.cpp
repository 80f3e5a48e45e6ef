/*
 * Runs PipeWriter against real shell children: one that copies its input back, one that has
 * already exited and one that never reads. Each child's stdin pipe is moved into the writer, which
 * either ends by itself within wait_for or is dropped with data still pending.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include "base/pipe_reader.h"
#include "base/pipe_writer.h"
#include "base/process.h"

using namespace lumvane::base;

namespace {
Child start(const std::string& script) {
    SpawnSpec spec;
    spec.program = "/bin/sh";
    spec.args = {"-c", script};
    spec.stdin_mode = StdinMode::Pipe;
    auto child = spawn(spec);
    EXPECT_TRUE(child);
    return std::move(*child);
}
}  // namespace

TEST(PipeWriter, DeliversEverythingThenClosesTheInput) {
    Child child = start("cat");
    std::string data(300000, 'x');
    data += "fin";
    // 300000 bytes overfill a default Linux pipe both ways, so cat's output must be drained while
    // its input is still being written.
    PipeReader out(std::move(child.stdout_pipe()));
    PipeWriter writer(std::move(child.stdin_pipe()), data);
    EXPECT_TRUE(writer.wait_for(std::chrono::seconds(30)));
    // cat exits only at end of input, so this also shows that the pipe was closed.
    EXPECT_EQ(*child.wait(), 0);
    EXPECT_EQ(out.take(), data);
}

TEST(PipeWriter, AChildThatNeverReadsCanBeAbandonedWithoutASignal) {
    // With SIGPIPE at its default, a write to a closed pipe would end this test program.
    auto previous = ::signal(SIGPIPE, SIG_DFL);
    Child gone = start("exit 0");
    (void)gone.wait();
    PipeWriter to_gone(std::move(gone.stdin_pipe()), std::string(300000, 'x'));
    // True means the writer has ended, not that the data arrived: nobody read it.
    EXPECT_TRUE(to_gone.wait_for(std::chrono::seconds(30)));

    Child stuck = start("sleep 30");
    {
        PipeWriter to_stuck(std::move(stuck.stdin_pipe()), std::string(300000, 'x'));
        EXPECT_FALSE(to_stuck.wait_for(std::chrono::milliseconds(200)));
    }  // dropping it abandons the write
    stuck.signal(SIGKILL);
    (void)stuck.wait();
    ::signal(SIGPIPE, previous);
}
