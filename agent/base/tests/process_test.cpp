/*
 * Starts short shell scripts through spawn and run_capture and lets them report what they were
 * given: environment, standard input, signal dispositions and process group. The last two tests
 * hand the child's output pipe to a PipeReader, whose end depends on each process that still holds
 * the pipe open. Several tests change this program's own environment or signal handling first,
 * because the child's state is derived from it.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include "base/pipe_reader.h"
#include "base/process.h"

using namespace lumvane::base;

TEST(Process, CapturesOutputExitCodeAndEnvironment) {
    SpawnSpec spec;
    spec.program = "/bin/sh";
    spec.args = {"-c", "echo out; echo err >&2; echo \"$LV_X\"; exit 3"};
    spec.env_set = {{"LV_X", "valor"}};
    auto r = run_capture(spec);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->out, "out\nvalor\n");
    EXPECT_EQ(r->err, "err\n");
    EXPECT_EQ(r->exit_code, 3);
}

TEST(Process, SettingsReplaceTheInheritedEnvironmentTheLastOneWinning) {
    ::setenv("LV_KEEP", "heredada", 1);
    ::setenv("LV_SET", "vieja", 1);
    SpawnSpec spec;
    spec.program = "/bin/sh";
    // The count is 1 only if env lists LV_SET once, so neither the inherited value nor the earlier
    // setting may remain as a second entry.
    spec.args = {"-c", "echo \"$LV_KEEP $LV_SET $LV_NEW\"; env | grep -c '^LV_SET='"};
    spec.env_set = {{"LV_SET", "primera"}, {"LV_NEW", "nueva"}, {"LV_SET", "segunda"}};
    auto r = run_capture(spec);
    ::unsetenv("LV_KEEP");
    ::unsetenv("LV_SET");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->out, "heredada segunda nueva\n1\n");
}

TEST(Process, DroppedNamesLeaveTheInheritedOrGivenEnvironmentButSettingsStay) {
    ::setenv("LV_DROP", "x", 1);
    ::setenv("LV_TRACE_A", "x", 1);
    ::setenv("LV_TRACEB", "x", 1);
    ::setenv("LV_KEEP", "k", 1);
    ::setenv("LV_DROPPED_NOT", "n", 1);
    const std::string script =
        "echo \"[$LV_DROP][$LV_TRACE_A][$LV_TRACEB][$LV_KEEP][$LV_DROPPED_NOT]"
        "[$LV_SET]\"";
    // The second pass hands over the environment explicitly; drops and settings must act on it
    // just as on the inherited one.
    for (bool whole : {false, true}) {
        SpawnSpec spec;
        spec.program = "/bin/sh";
        spec.args = {"-c", script};
        if (whole) spec.env = current_environment();
        // A trailing star drops by prefix, so LV_TRACE* takes both LV_TRACE_A and LV_TRACEB, while
        // the plain LV_DROP leaves LV_DROPPED_NOT alone. LV_SET is both dropped and set and must
        // come out as "puesta".
        spec.env_drop = {"LV_DROP", "LV_TRACE*", "LV_SET"};
        spec.env_set = {{"LV_SET", "puesta"}};
        auto r = run_capture(spec);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->out, "[][][][k][n][puesta]\n") << whole;
    }
    for (const char* name : {"LV_DROP", "LV_TRACE_A", "LV_TRACEB", "LV_KEEP", "LV_DROPPED_NOT"})
        ::unsetenv(name);
}

TEST(Process, StdinIsTheNullDeviceAndSigpipeIsDefault) {
    ::signal(SIGPIPE, SIG_IGN);  // as the engine does; the child must not inherit it
    SpawnSpec spec;
    spec.program = "/bin/sh";
    // cat returns at once, printing nothing, only when its input is already at its end.
    spec.args = {"-c", "cat; grep SigIgn /proc/self/status"};
    auto r = run_capture(spec);
    ASSERT_TRUE(r);
    // SIGPIPE is signal 13: bit 12 of the ignored mask must be clear.
    auto pos = r->out.find("SigIgn:");
    ASSERT_NE(pos, std::string::npos);
    // Skips the 7 characters of "SigIgn:"; stoull passes over the tab and reads the mask as
    // hexadecimal.
    unsigned long long mask = std::stoull(r->out.substr(pos + 7), nullptr, 16);
    EXPECT_EQ(mask & (1ull << 12), 0u);
    EXPECT_EQ(r->out.substr(0, pos), "");
}

TEST(Process, MissingProgramOrFolderFailsToStart) {
    SpawnSpec spec;
    spec.program = "/nonexistent/program";
    EXPECT_FALSE(spawn(spec));
    // This program exists, so the next failure can only come from the folder.
    spec.program = "/bin/true";
    spec.cwd = "/nonexistent/folder";
    auto r = spawn(spec);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("No such file"), std::string::npos);
}

TEST(Process, OwnProcessGroupIsSignalledWhole) {
    SpawnSpec spec;
    spec.program = "/bin/sh";
    // The background sleep inherits the output pipe and keeps it open for as long as it lives.
    spec.args = {"-c", "sleep 30 & wait"};
    spec.new_process_group = true;
    auto c = spawn(spec);
    ASSERT_TRUE(c);
    EXPECT_EQ(::getpgid(c->pid()), c->pid());
    PipeReader out(std::move(c->stdout_pipe()));
    c->signal_group(SIGKILL);
    auto code = c->wait();
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, -1);
    // The grandchild died too, so the pipe closes.
    EXPECT_TRUE(out.wait_for(std::chrono::seconds(5)));
}

TEST(PipeReader, AbandonEndsAReaderWhosePipeStaysOpen) {
    SpawnSpec spec;
    spec.program = "/bin/sh";
    spec.args = {"-c", "echo hola; sleep 30"};
    auto c = spawn(spec);
    ASSERT_TRUE(c);
    PipeReader out(std::move(c->stdout_pipe()));
    // The line has been written, but sleep still holds the pipe, so the reader has not ended.
    EXPECT_FALSE(out.wait_for(std::chrono::milliseconds(200)));
    out.abandon();
    EXPECT_EQ(out.take(), "hola\n");
    c->signal(SIGKILL);
    (void)c->wait();
}
