// When memory runs out (an address-space limit, as `ulimit -v` sets), a
// request whose thread or answer cannot be had is answered INTERNAL and the
// engine goes on serving.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "base/json.h"
#include "base/unique_fd.h"
#include "testing/engine_process.h"
#include "testing/processes.h"
#include "testing/temp_dir.h"

using lumvane::base::json;
using lumvane::testing::EngineProcess;
using lumvane::testing::TempDir;
namespace fs = std::filesystem;

namespace {

// The engine's address space once it has answered its greeting, in KiB.
long idle_size_kib(const fs::path& data, const fs::path& git) {
    EngineProcess e(LUMVANE_AGENT_BINARY, {"--data-dir", data.string()},
                    {{"LUMVANE_GIT", git.string()}});
    EXPECT_TRUE(e.call("agent.hello").contains("result"));
    std::ifstream status("/proc/" + std::to_string(e.pid()) + "/status");
    long kib = 0;
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmSize:")) kib = std::stol(line.substr(7));
    }
    return kib;
}

}  // namespace

TEST(MemoryLimit, RequestsWithoutMemoryAnswerInternalAndTheEngineLivesOn) {
    TempDir dir;
    const fs::path gate = dir / "gate";
    const fs::path started = dir / "started";
    const fs::path git = dir / "git";
    // Every run but the version probe says it started, waits while the test
    // holds the gate's lock, then fails.
    std::string script = "#!/bin/sh\n";
    script += "if [ \"$1\" = --version ]; then echo 'git version 2.39.5'; exit 0; fi\n";
    script += ": > '" + started.string() + "'/$$\n";
    script += "flock -s '" + gate.string() + "' true\n";
    script += "exit 1\n";
    lumvane::testing::write_file(git, script);
    ASSERT_EQ(::chmod(git.c_str(), 0755), 0);
    lumvane::testing::write_file(gate, "");
    const lumvane::base::UniqueFd gate_fd(::open(gate.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(gate_fd.valid());
    const long idle = idle_size_kib(dir / "data", git);
    ASSERT_GT(idle, 0);
    // Room for some of the held requests' threads (a stack of 1 MiB each),
    // never for all of them, nor for every allocation they then make.
    constexpr int kHeld = 120;
    const long limit = idle + 64 * 1024;
    EngineProcess e(
        "/bin/sh",
        {"-c", "ulimit -v " + std::to_string(limit) + " && exec \"$0\" --data-dir \"$1\"",
         LUMVANE_AGENT_BINARY, (dir / "data").string()},
        {{"LUMVANE_GIT", git.string()}});

    int internal = 0;
    int next = 0;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(::flock(gate_fd.get(), LOCK_EX), 0);
        fs::remove_all(started);
        fs::create_directory(started);
        std::set<int> waiting;
        for (int i = 0; i < kHeld; ++i) {
            waiting.insert(++next);
            e.request(next, "repo.open", {{"path", dir.path().string()}});
        }
        // Every request is held in its git run or answered before the gate
        // opens.
        bool open = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!waiting.empty()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline)
                << waiting.size() << " requests unanswered";
            const auto held =
                std::distance(fs::directory_iterator(started), fs::directory_iterator());
            if (!open && held >= static_cast<long>(waiting.size())) {
                ASSERT_EQ(::flock(gate_fd.get(), LOCK_UN), 0);
                open = true;
            }
            auto answer = e.read_json(std::chrono::milliseconds(100));
            if (!answer) {
                ASSERT_TRUE(lumvane::testing::process_alive(e.pid()))
                    << waiting.size() << " requests unanswered\n"
                    << e.read_all_stderr();
                continue;
            }
            if (!answer->contains("id") || !(*answer)["id"].is_number_integer()) continue;
            ASSERT_EQ(waiting.erase((*answer)["id"].get<int>()), 1u) << answer->dump();
            ASSERT_TRUE(answer->contains("error")) << answer->dump();
            const std::string kind = (*answer)["error"]["data"]["kind"];
            EXPECT_TRUE(kind == "INTERNAL" || kind == "GIT_FAILED" || kind == "NOT_A_REPOSITORY")
                << answer->dump();
            if (kind == "INTERNAL") ++internal;
        }
        // Once the held requests have ended, their memory is there again.
        EXPECT_TRUE(e.call("agent.hello").contains("result"));
    }
    // The limit did bite.
    EXPECT_GT(internal, 0);
    // And once nothing holds the memory, requests run again.
    ASSERT_EQ(::flock(gate_fd.get(), LOCK_UN), 0);
    const json again = e.call("repo.open", {{"path", dir.path().string()}});
    EXPECT_EQ(again["error"]["data"]["kind"], "GIT_FAILED") << again.dump();
    EXPECT_EQ(e.call("agent.shutdown")["result"]["ok"], true);
    EXPECT_EQ(e.wait(), 0);
}
