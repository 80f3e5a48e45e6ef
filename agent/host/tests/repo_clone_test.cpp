// Cloning through the real engine: progress, cancellation, busy destinations,
// and the host's handling of a long request at end of input.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "base/json.h"
#include "handlers/registry.h"
#include "testing/engine_process.h"
#include "testing/fake_service.h"
#include "testing/git_fixture.h"
#include "testing/git_wrapper.h"
#include "testing/processes.h"
#include "testing/temp_dir.h"

using lumvane::base::json;
using lumvane::testing::EngineProcess;
using lumvane::testing::TempDir;
namespace fs = std::filesystem;

namespace {

class CloneRequests : public ::testing::Test {
  protected:
    void SetUp() override {
        lumvane::testing::init_repo(origin);
        lumvane::testing::commit_files(origin, {{"a.txt", "a\n"}, {"d/b.txt", "b\n"}}, "uno");
    }
    // An engine whose git holds every clone until the gate file exists.
    EngineProcess start_held() {
        fs::path wrapper = lumvane::testing::write_git_wrapper(
            dir.path(), lumvane::testing::hold_clone_until(gate));
        return EngineProcess(LUMVANE_AGENT_BINARY, {"--data-dir", (dir / "data").string()},
                             {{"LUMVANE_GIT", wrapper.string()}});
    }
    json clone_params(const fs::path& dest) {
        return json{{"url", "file://" + origin.string()}, {"path", dest.string()}};
    }
    // Reads lines until the first progress notification of `op_id`.
    void wait_for_progress(EngineProcess& e, const std::string& op_id) {
        for (;;) {
            auto line = e.read_json();
            ASSERT_TRUE(line) << "no progress for " << op_id;
            if ((*line)["method"] == "operation.progress" &&
                (*line)["params"]["operationId"] == op_id) {
                return;
            }
        }
    }
    TempDir dir;
    fs::path origin = dir / "origin";
    fs::path gate = dir / "gate";
};

}  // namespace

TEST_F(CloneRequests, ProgressComesBeforeTheAnswer) {
    EngineProcess e(LUMVANE_AGENT_BINARY, {"--data-dir", (dir / "data").string()});
    const fs::path dest = dir / "copias/uno";
    e.request("c1", "repo.clone", clone_params(dest));
    json r = e.response("c1");
    ASSERT_TRUE(r.contains("result")) << r.dump();
    EXPECT_EQ(r["result"], json({{"id", lumvane::host::handlers::repository_id(dest.string())},
                                 {"name", "uno"},
                                 {"path", dest.string()}}));
    int progress = 0;
    for (const auto& n : e.notifications()) {
        if (n["method"] != "operation.progress") continue;
        ++progress;
        EXPECT_EQ(n["params"]["operationId"], "c1");
        EXPECT_FALSE(n["params"]["stage"].get<std::string>().empty());
    }
    EXPECT_GT(progress, 0);
    EXPECT_EQ(lumvane::testing::read_file(dest / "d/b.txt"), "b\n");
    EXPECT_EQ(e.call("repo.list")["result"][0]["path"], dest.string());
}

TEST_F(CloneRequests, CancelIsAnsweredWithinTheRequestThenTheCloneFails) {
    auto e = start_held();
    const fs::path dest = dir / "cancelada";
    e.request("c1", "repo.clone", clone_params(dest));
    wait_for_progress(e, "c1");
    e.request("k1", "operation.cancel", {{"operationId", "c1"}});
    // The cancel's answer comes first, while the clone is still running.
    auto first = e.read_json();
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, json({{"id", "k1"}, {"jsonrpc", "2.0"}, {"result", {{"cancelled", true}}}}));
    auto second = e.read_json();
    ASSERT_TRUE(second);
    EXPECT_EQ((*second)["id"], "c1");
    EXPECT_EQ((*second)["error"]["data"]["kind"], "CANCELLED");
    EXPECT_EQ((*second)["error"]["message"], "Operación cancelada.");
    EXPECT_FALSE(fs::exists(dest));
    EXPECT_EQ(e.call("operation.cancel", {{"operationId", "c1"}})["result"]["cancelled"], false);
    EXPECT_EQ(e.call("repo.list")["result"], json::array());
}

TEST_F(CloneRequests, SecondCloneIntoTheSameFolderIsBusy) {
    auto e = start_held();
    const fs::path dest = dir / "compartida";
    e.request("c1", "repo.clone", clone_params(dest));
    wait_for_progress(e, "c1");
    // The same folder spelled differently is still the same folder.
    json busy = e.call("repo.clone", clone_params(dir / "x/../compartida/"));
    EXPECT_EQ(busy["error"]["data"]["kind"], "REPO_BUSY") << busy.dump();
    lumvane::testing::write_file(gate, "");
    json done = e.response("c1");
    ASSERT_TRUE(done.contains("result")) << done.dump();
    EXPECT_TRUE(fs::exists(dest / "a.txt"));
}

// At end of input a request still running after the grace is stopped: its
// answer is still written, and no process of the clone outlives the engine.
TEST_F(CloneRequests, EndOfInputStopsACloneThatStillRuns) {
    auto e = start_held();
    const fs::path dest = dir / "tardia";
    e.request("c1", "repo.clone", clone_params(dest));
    wait_for_progress(e, "c1");
    e.close_input();
    json r = e.response("c1");
    EXPECT_EQ(r["error"]["data"]["kind"], "CANCELLED") << r.dump();
    EXPECT_FALSE(e.read_line().has_value());
    EXPECT_EQ(e.wait(), 0);
    EXPECT_FALSE(fs::exists(dest));
    EXPECT_TRUE(lumvane::testing::no_process_left([&](const lumvane::testing::ProcessInfo& p) {
        return p.command_line.find(dest.string()) != std::string::npos;
    }));
}

// Cancelling a clone ends git's whole process group: the remote helper and
// index-pack must not keep the transfer going beside the removal of the
// partial destination.
TEST_F(CloneRequests, CancelEndsEveryProcessOfTheCloneFromAStallingServer) {
    fs::path served = dir / "served";
    lumvane::testing::git_ok(
        dir.path(), {"clone", "-q", "--bare", origin.string(), (served / "lento.git").string()});
    // Every answer waits a minute: the clone's processes sit in their reads.
    lumvane::testing::FakeService stalled("git_http_server.py",
                                          {served.string(), "--chunk-delay", "60"});
    const std::string url = stalled.base_url() + "/lento.git";
    const fs::path dest = dir / "clon";
    auto of_the_clone = [&](const lumvane::testing::ProcessInfo& p) {
        return p.command_line.find(url) != std::string::npos ||
               p.command_line.find(dest.string()) != std::string::npos ||
               p.cwd.string().starts_with(dest.string());
    };
    EngineProcess e(LUMVANE_AGENT_BINARY, {"--data-dir", (dir / "data").string()});
    e.request("c1", "repo.clone", {{"url", url}, {"path", dest.string()}});
    // The remote helper runs once git waits for the server.
    ASSERT_TRUE(lumvane::testing::eventually([&] {
        return !lumvane::testing::live_processes([&](const lumvane::testing::ProcessInfo& p) {
                    return p.command_line.find("remote-http") != std::string::npos &&
                           p.command_line.find(url) != std::string::npos;
                }).empty();
    }));
    EXPECT_EQ(e.call("operation.cancel", {{"operationId", "c1"}})["result"]["cancelled"], true);
    json r = e.response("c1");
    EXPECT_EQ(r["error"]["data"]["kind"], "CANCELLED") << r.dump();
    EXPECT_TRUE(lumvane::testing::no_process_left(of_the_clone));
    EXPECT_FALSE(fs::exists(dest));
}

// A second operation under an id already in flight would take the first
// one's cancel token; it is refused and the first stays cancellable.
TEST_F(CloneRequests, AnOperationIdAlreadyInFlightIsRefused) {
    auto e = start_held();
    e.request("dup", "repo.clone", clone_params(dir / "primera"));
    wait_for_progress(e, "dup");
    e.request("dup", "repo.clone", clone_params(dir / "segunda"));
    json refused = e.response("dup");
    EXPECT_EQ(refused["error"]["data"]["kind"], "INVALID_PARAMS") << refused.dump();
    EXPECT_EQ(refused["error"]["message"], "Ya hay una operación en curso con este identificador.");
    EXPECT_FALSE(fs::exists(dir / "segunda"));
    EXPECT_EQ(e.call("operation.cancel", {{"operationId", "dup"}})["result"]["cancelled"], true);
    json first = e.response("dup");
    EXPECT_EQ(first["error"]["data"]["kind"], "CANCELLED") << first.dump();
    EXPECT_FALSE(fs::exists(dir / "primera"));
}

// A cancel sent right behind its clone, whose thread may not have started
// yet, always reaches it: the clone's token is registered as it is read.
TEST_F(CloneRequests, ACancelRightBehindItsCloneAlwaysCancelsIt) {
    auto e = start_held();
    constexpr int kClones = 40;
    for (int i = 0; i < kClones; ++i) {
        const std::string id = "c" + std::to_string(i);
        e.request(id, "repo.clone", clone_params(dir / id));
        e.request("k" + id, "operation.cancel", {{"operationId", id}});
    }
    std::map<std::string, json> answers;
    size_t cancels = 0;
    auto read_until = [&](auto done) {
        while (!done()) {
            auto line = e.read_json();
            ASSERT_TRUE(line) << answers.size() << " answers";
            if (!line->contains("id")) continue;
            const std::string id = (*line)["id"];
            if (id.starts_with("k")) ++cancels;
            answers[id] = std::move(*line);
        }
    };
    read_until([&] { return cancels == kClones; });
    // A clone its cancel missed would now finish.
    lumvane::testing::write_file(gate, "");
    read_until([&] { return answers.size() == 2 * kClones; });
    for (int i = 0; i < kClones; ++i) {
        const std::string id = "c" + std::to_string(i);
        EXPECT_EQ(answers["k" + id]["result"], json({{"cancelled", true}})) << id;
        EXPECT_EQ(answers[id]["error"]["data"]["kind"], "CANCELLED") << answers[id].dump();
        EXPECT_FALSE(fs::exists(dir / id));
    }
}

TEST_F(CloneRequests, RefusedDestinationsAndAddresses) {
    EngineProcess e(LUMVANE_AGENT_BINARY, {"--data-dir", (dir / "data").string()});
    lumvane::testing::write_file(dir / "llena/.oculto", "x");
    json full = e.call("repo.clone", clone_params(dir / "llena"));
    EXPECT_EQ(full["error"]["message"],
              "La carpeta «" + (dir / "llena").string() + "» ya existe y no está vacía.");
    EXPECT_EQ(lumvane::testing::read_file(dir / "llena/.oculto"), "x");

    json bad = e.call("repo.clone", {{"url", "fd::3"}, {"path", (dir / "nada").string()}});
    EXPECT_EQ(bad["error"]["message"], "Tipo de URL no permitido.");
    EXPECT_FALSE(fs::exists(dir / "nada"));
}
