#pragma once
// A registered work repository with bare remotes beside it, driven through
// the real engine program.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "base/json.h"
#include "testing/engine_process.h"
#include "testing/git_fixture.h"
#include "testing/temp_dir.h"

namespace remote_fixture {

using lumvane::base::json;
using lumvane::testing::commit_files;
using lumvane::testing::EngineProcess;
using lumvane::testing::git_line;
using lumvane::testing::git_ok;
namespace fs = std::filesystem;

inline void expect_error(const json& response, const std::string& kind,
                         const std::string& message) {
    ASSERT_TRUE(response.contains("error")) << response.dump();
    EXPECT_EQ(response["error"]["data"]["kind"], kind) << response.dump();
    EXPECT_EQ(response["error"]["message"], message) << response.dump();
}

// The response to `id`, also when it arrived while another call was waiting.
inline json answer_to(EngineProcess& e, const std::string& id) {
    for (const auto& m : e.notifications()) {
        if (m.contains("id") && m["id"] == id) return m;
    }
    return e.response(id);
}

class RemoteFixture : public ::testing::Test {
  protected:
    lumvane::testing::TempDir dir;
    fs::path work = dir / "work";
    fs::path data = dir / "data";
    std::optional<EngineProcess> engine;
    std::string repo_id;

    void SetUp() override {
        lumvane::testing::init_repo(work);
        commit_files(work, {{"a.txt", "uno\n"}}, "primero");
    }

    // The engine, with the work repository opened in it.
    EngineProcess& start(std::vector<std::pair<std::string, std::string>> env = {}) {
        engine.emplace(LUMVANE_AGENT_BINARY, std::vector<std::string>{"--data-dir", data.string()},
                       std::move(env));
        json opened = engine->call("repo.open", {{"path", work.string()}});
        EXPECT_TRUE(opened.contains("result")) << opened.dump();
        repo_id = opened["result"].value("id", "");
        return *engine;
    }
    json with_repo(json params = json::object()) const {
        params["repositoryId"] = repo_id;
        return params;
    }
    fs::path bare(const std::string& name) {
        fs::path p = dir / (name + ".git");
        fs::create_directories(p);
        git_ok(p, {"init", "-q", "--bare", "-b", "main"});
        return p;
    }
    // "origin", a bare repository that already has the work branch as upstream.
    void publish_to_origin() {
        git_ok(work, {"remote", "add", "origin", "file://" + bare("origin").string()});
        git_ok(work, {"push", "-q", "--set-upstream", "origin", "main"});
    }
    // Someone else's clone of `remote` commits a file and pushes it.
    std::string push_from_elsewhere(const std::string& file, const std::string& content,
                                    const std::string& remote = "origin") {
        fs::path other = dir / ("other-" + file);
        if (!fs::exists(other)) {
            git_ok(dir.path(), {"clone", "-q", (dir / (remote + ".git")).string(), other.string()});
        }
        std::string sha = commit_files(other, {{file, content}}, "desde otro clon: " + file);
        git_ok(other, {"push", "-q", "origin", "HEAD:main"});
        return sha;
    }
    std::string head() { return git_line(work, {"rev-parse", "HEAD"}); }
};

}  // namespace remote_fixture
