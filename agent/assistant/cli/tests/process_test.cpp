/*
 * Checks that starting a program whose file is still open for writing is retried with growing
 * waits, while a missing program fails at once. The busy state is real: Linux refuses to execute a
 * file that is held open for writing and reports ETXTBSY. The retry loop gets a callback that
 * records the waits without sleeping, which also lets a test close the writer at a chosen moment.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "assistant/cli/process.h"
#include "base/unique_fd.h"
#include "testing/temp_dir.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using lumvane::base::Supervision;
using lumvane::base::UniqueFd;

namespace {

fs::path write_script(const fs::path& path, const std::string& text) {
    // The stream is a temporary, so the file is closed when this statement ends; left open, it
    // would itself keep the script busy.
    std::ofstream(path) << text;
    fs::permissions(path, fs::perms(0755));
    return path;
}

Supervision order_of(const fs::path& program) {
    Supervision s;
    s.spawn.program = program.string();
    s.drain = 0ms;
    return s;
}

}  // namespace

TEST(Retrying, AProgramFileHeldOpenForWritingStartsOnceItIsClosed) {
    lumvane::testing::TempDir dir;
    auto program = write_script(dir.path() / "prog", "#!/bin/sh\nexit 0\n");
    // Still open for writing, as while an installer copies it.
    UniqueFd writer(::open(program.c_str(), O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(writer.valid());
    std::vector<std::chrono::milliseconds> waits;
    auto child = lumvane::assistant::cli::process::retrying(order_of(program), [&](auto wait) {
        waits.push_back(wait);
        // Two attempts fail, giving waits of 10 and 20 ms; the third finds the file closed and
        // starts it.
        if (waits.size() == 2) writer.reset();  // the copy ends during the second wait
    });
    ASSERT_TRUE(child) << child.error();
    EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{10ms, 20ms}));
    auto outcome = child->wait();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->status.code, 0);
}

TEST(Retrying, GivesUpAfterTwentyOneAttemptsAndNeverRetriesOtherErrors) {
    lumvane::testing::TempDir dir;
    auto program = write_script(dir.path() / "prog", "#!/bin/sh\nexit 0\n");
    UniqueFd writer(::open(program.c_str(), O_WRONLY | O_CLOEXEC));
    std::vector<std::chrono::milliseconds> waits;
    auto busy = lumvane::assistant::cli::process::retrying(
        order_of(program), [&](auto wait) { waits.push_back(wait); });
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error(), std::strerror(ETXTBSY));
    // Twenty waits lie between twenty-one attempts: the last failure is returned without a further
    // wait.
    ASSERT_EQ(waits.size(), 20u);
    EXPECT_EQ(waits.front(), 10ms);
    EXPECT_EQ(waits.back(), 200ms);

    // Cleared so that the final check sees the second call's waits alone.
    waits.clear();
    auto missing = lumvane::assistant::cli::process::retrying(
        order_of(dir.path() / "nope"), [&](auto wait) { waits.push_back(wait); });
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), std::strerror(ENOENT));
    EXPECT_TRUE(waits.empty());
}
