// The request loop of the engine, in-process.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "agent.h"
#include "server.h"
#include "testing/temp_dir.h"

using namespace lumvane::host;

// A request whose thread cannot start is answered INTERNAL; the engine goes
// on serving and still answers "agent.shutdown".
TEST(Server, ARequestThreadThatCannotStartAnswersInternal) {
    std::string input =
        "{\"id\":1,\"method\":\"agent.hello\"}\n"
        "{\"method\":\"agent.hello\"}\n"
        "{\"id\":2,\"method\":\"agent.shutdown\"}\n";
    int in[2];
    ASSERT_EQ(::pipe(in), 0);
    ASSERT_EQ(::write(in[1], input.data(), input.size()), ssize_t(input.size()));
    ::close(in[1]);
    std::FILE* out = std::tmpfile();
    ASSERT_TRUE(out);
    auto agent = std::make_shared<Agent>(
        "/tmp", std::move(*lumvane::core::Store::open(":memory:")),
        lumvane::core::Error::make(ErrorCode::GitNotFound, "no git"),
        lumvane::core::GitHub::from_env(), std::make_shared<OutputWriter>(out));
    LineReader reader(in[0]);
    // No system grants a stack this large.
    serve(agent, reader, ServeOptions{.request_stack = size_t(1) << 62});
    std::rewind(out);
    std::vector<json> lines;
    char buf[4096];
    while (std::fgets(buf, sizeof buf, out)) lines.push_back(json::parse(buf));
    ::close(in[0]);
    std::fclose(out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["id"], 1);
    EXPECT_EQ(lines[0]["error"]["data"]["kind"], "INTERNAL");
    EXPECT_TRUE(lines[0]["error"]["message"].get<std::string>().starts_with(
        "No se pudo atender la petición: "));
    EXPECT_EQ(lines[1], json({{"id", 2}, {"jsonrpc", "2.0"}, {"result", {{"ok", true}}}}));
}

namespace {

// A git in `dir` whose every run but the version probe notes its nice value
// in a file "nice.<pid>" there, then waits for `gate` and fails.
std::filesystem::path nice_noting_git(const std::filesystem::path& dir,
                                      const std::filesystem::path& gate) {
    const auto git = dir / "git";
    const std::string noted = (dir / "nice.").string();
    lumvane::testing::write_file(
        git,
        "#!/bin/sh\n"
        "if [ \"$1\" = --version ]; then echo 'git version 2.39.5'; exit 0; fi\n"
        "cut -d' ' -f19 /proc/$$/stat > '" +
            noted + "'$$.tmp\nmv '" + noted + "'$$.tmp '" + noted + "'$$\nwhile [ ! -e '" +
            gate.string() + "' ]; do sleep 0.01; done\nexit 1\n");
    EXPECT_EQ(::chmod(git.c_str(), 0755), 0);
    return git;
}

// The nice values the git above has noted in `dir` so far, by the process
// that noted them.
std::map<std::string, int> noted_nices(const std::filesystem::path& dir) {
    std::map<std::string, int> nices;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("nice.") && !name.ends_with(".tmp")) {
            nices[name] = std::stoi(lumvane::testing::read_file(entry.path()));
        }
    }
    return nices;
}

// An engine serving through pipes on a thread of its own, with the git
// above; what is `waiting` is read as one burst, before the engine starts.
// Ending, it opens the gate, so that no held git keeps it.
class PipedEngine {
  public:
    PipedEngine(const std::filesystem::path& dir, const std::filesystem::path& git,
                std::filesystem::path gate, ServeOptions options, const std::string& waiting = "")
        : gate_(std::move(gate)) {
        EXPECT_EQ(::pipe(in_), 0);
        EXPECT_EQ(::pipe(out_), 0);
        send(waiting);
        engine_out_ = ::fdopen(out_[1], "w");
        answers_ = ::fdopen(out_[0], "r");
        EXPECT_TRUE(engine_out_ && answers_);
        auto agent = std::make_shared<Agent>(
            dir, std::move(*lumvane::core::Store::open(":memory:")),
            lumvane::core::Git{git, "2.39.5"}, lumvane::core::GitHub::from_env(),
            std::make_shared<OutputWriter>(engine_out_));
        engine_ = std::thread([this, agent, options] {
            LineReader reader(in_[0]);
            serve(agent, reader, options);
            std::fclose(engine_out_);
        });
    }
    ~PipedEngine() {
        lumvane::testing::write_file(gate_, "");
        ::close(in_[1]);
        engine_.join();
        ::close(in_[0]);
        std::fclose(answers_);
    }
    void send(const std::string& lines) {
        EXPECT_EQ(::write(in_[1], lines.data(), lines.size()), ssize_t(lines.size()));
    }
    json next_answer() {
        char buf[8192];
        return std::fgets(buf, sizeof buf, answers_) ? json::parse(buf) : json();
    }

  private:
    std::filesystem::path gate_;
    int in_[2] = {-1, -1};
    int out_[2] = {-1, -1};
    std::FILE* engine_out_ = nullptr;
    std::FILE* answers_ = nullptr;
    std::thread engine_;
};

}  // namespace

// "agent.hello" is answered while every heavier request read before it is
// still held in its git run, and those runs work at a lower processor
// priority than the engine's read loop, so that on few cores they do not hold
// back the reading of the next line.
TEST(Server, HelloIsAnsweredWhileHeavierRequestsAreHeldAndTheyYieldTheProcessor) {
    lumvane::testing::TempDir dir;
    const auto gate = dir / "gate";
    const auto git = nice_noting_git(dir.path(), gate);
    constexpr int kHeld = 8;
    std::string input;
    for (int i = 1; i <= kHeld; ++i) {
        input += "{\"id\":" + std::to_string(i) +
                 ",\"method\":\"repo.open\",\"params\":{\"path\":\"" + dir.path().string() +
                 "\"}}\n";
    }
    input += "{\"id\":\"hello\",\"method\":\"agent.hello\"}\n";
    PipedEngine engine(dir.path(), git, gate, ServeOptions{}, input);
    auto next_answer = [&] { return engine.next_answer(); };

    json first = next_answer();
    EXPECT_EQ(first["id"], "hello");
    EXPECT_EQ(first["result"]["git"]["version"], "2.39.5");

    // Every held run has started by now or starts soon; each reports the
    // engine's own nice value raised by the same step.
    std::vector<int> nices;
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         std::chrono::steady_clock::now() < deadline;) {
        nices.clear();
        for (const auto& [name, nice] : noted_nices(dir.path())) nices.push_back(nice);
        if (nices.size() == kHeld) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const int engine_nice = ::getpriority(PRIO_PROCESS, 0);
    EXPECT_EQ(nices, std::vector<int>(kHeld, std::min(engine_nice + 5, 19)));

    lumvane::testing::write_file(gate, "");
    std::vector<json> ids;
    for (int i = 0; i < kHeld; ++i) ids.push_back(next_answer()["id"]);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, std::vector<json>({1, 2, 3, 4, 5, 6, 7, 8}));
}

// A request read while no other input waits runs its git at the engine's own
// priority, as the user's own git would run, as long as the requests under
// way leave a processor free for reading the next line; the one that would
// take the last processor yields.
TEST(Server, ALoneRequestRunsItsGitAtTheEnginesPriority) {
    lumvane::testing::TempDir dir;
    const auto gate = dir / "gate";
    const auto git = nice_noting_git(dir.path(), gate);
    PipedEngine engine(dir.path(), git, gate, ServeOptions{.processors = 3});
    auto noted = [&] { return noted_nices(dir.path()); };

    // Sent one at a time, each once the one before is held in its git.
    std::vector<int> nices;
    for (int i = 1; i <= 3 && nices.size() == size_t(i - 1); ++i) {
        const std::string line = "{\"id\":" + std::to_string(i) +
                                 ",\"method\":\"repo.open\",\"params\":{\"path\":\"" +
                                 dir.path().string() + "\"}}\n";
        const auto before = noted();
        engine.send(line);
        std::map<std::string, int> now;
        for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
             std::chrono::steady_clock::now() < deadline && now.size() <= before.size();) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            now = noted();
        }
        for (const auto& [name, nice] : now) {
            if (!before.contains(name)) nices.push_back(nice);
        }
    }
    const int engine_nice = ::getpriority(PRIO_PROCESS, 0);
    EXPECT_EQ(nices, std::vector<int>({engine_nice, engine_nice, std::min(engine_nice + 5, 19)}));

    lumvane::testing::write_file(gate, "");
}
